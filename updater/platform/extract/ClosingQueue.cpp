/*
 * Passes written files from the writers to closer threads through a bounded queue. A writer blocks
 * in close while the queue is full; serve takes the oldest item and closes it outside the lock.
 * finish lets the closers empty the queue before it joins them. Both sides wait on one condition
 * variable, so changes wake all waiters.
 */
#include "ClosingQueue.h"

#include <algorithm>

namespace kestrova::updater {

ClosingQueue::ClosingQueue(std::size_t threads, std::size_t waiting, Failed failed)
    : m_failed(std::move(failed)), m_waiting(std::max<std::size_t>(1, waiting))
{
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
        m_closers.push_back(WorkerPool::shared().start([this] { serve(); }));
}

ClosingQueue::~ClosingQueue()
{
    finish();
}

void ClosingQueue::close(std::ofstream out, const StagedFile& staged, std::size_t order)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_items.size() < m_waiting; });
    m_items.push_back({std::move(out), staged, order});
    lock.unlock();
    m_changed.notify_all();
}

void ClosingQueue::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_changed.notify_all();
    for (WorkerPool::Task& closer : m_closers)
        closer.join();
    // Cleared so that the destructor's finish has nothing left to join after an earlier call.
    m_closers.clear();
}

void ClosingQueue::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_items.empty() || m_finishing; });
        if (m_items.empty())
            return; // finishing, and nothing left
        Item item = std::move(m_items.front());
        m_items.pop_front();
        lock.unlock();
        m_changed.notify_all(); // room for a waiting writer
        ExtractionFailure failure;
        // Runs without the lock, so several closers may call m_failed at once.
        if (!closeWritten(item.out, item.staged, failure))
            m_failed(item.order, std::move(failure));
        lock.lock();
    }
}

} // namespace kestrova::updater
