/*
 * Runs queued jobs on detached threads that go back to waiting after each one. start() queues a
 * job and either wakes an idle thread or makes a new one, which runs the loop in serve(). A job
 * and the Task returned for it share one State, through which finish() lets join() return. The
 * queue and the idle count are guarded by m_mutex, each State by its own mutex.
 */
#include "WorkerPool.h"

#include <atomic>
#include <thread>
#include <vector>

namespace kestrova::updater {

struct WorkerPool::Task::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

struct WorkerPool::Job {
    std::function<void()> work;
    std::shared_ptr<Task::State> state = std::make_shared<Task::State>();

    void finish()
    {
        {
            const std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->finished.notify_all();
    }
};

WorkerPool& WorkerPool::shared()
{
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
}

void WorkerPool::Task::join()
{
    if (!m_state)
        return;
    std::unique_lock lock(m_state->mutex);
    m_state->finished.wait(lock, [this] { return m_state->done; });
    // Unlocked before the reset, which may destroy the State and the mutex in it.
    lock.unlock();
    m_state.reset();
}

WorkerPool::Task WorkerPool::start(std::function<void()> work)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    Task task;
    task.m_state = job->state;
    bool needThread = false;
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(job);
        // Idle threads not yet woken by earlier jobs count as taken.
        needThread = m_idle < m_jobs.size();
    }
    // With two idle threads and one job already queued, a second job gives 2 < 2 and wakes a
    // thread; a third gives 2 < 3 and makes one.
    if (needThread)
        std::thread([this] { serve(); }).detach();
    else
        m_wake.notify_one();
    return task;
}

void WorkerPool::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_jobs.empty(); });
        --m_idle;
        const std::shared_ptr<Job> job = m_jobs.front();
        m_jobs.pop_front();
        lock.unlock();
        job->work();
        // Destroys what the work captured before join() can return.
        job->work = nullptr;
        job->finish();
        lock.lock();
    }
}

void WorkerPool::runOnEach(std::size_t count, const std::function<void()>& work)
{
    std::vector<std::pair<Task, std::shared_ptr<std::atomic<bool>>>> helpers;
    for (std::size_t i = 1; i < count; ++i) {
        auto started = std::make_shared<std::atomic<bool>>(false);
        helpers.emplace_back(start([&work, started] {
                                 if (!started->exchange(true))
                                     work();
                             }),
                             started);
    }
    if (count > 0)
        work();
    // A copy that has not started finds the queue empty: it is not started at all.
    for (auto& [task, started] : helpers) {
        // Whoever sets the flag first wins: a dropped copy that a thread picks up later never
        // touches `work`, which may be gone by then.
        if (!started->exchange(true))
            continue;
        task.join();
    }
}

} // namespace kestrova::updater
