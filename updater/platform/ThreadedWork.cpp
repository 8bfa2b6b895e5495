/*
 * Runs one piece of work at a time on its own thread and brings its completion back through the
 * event loop, using a generation number to void callbacks from work that was replaced or finished
 * early.
 */
#include "ThreadedWork.h"

#include <QMetaObject>

namespace kestrova::updater {

ThreadedWork::ThreadedWork(QObject* parent) : QObject(parent) {}

ThreadedWork::~ThreadedWork()
{
    finishNow();
}

void ThreadedWork::run(std::function<void()> work, std::function<void()> done)
{
    finishNow();
    m_done = std::move(done);
    const quint64 generation = ++m_generation;
    m_thread = std::thread([this, work = std::move(work), generation] {
        work();
        // Queued to this object's thread; dropped with the object if it is gone.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation != m_generation)
                    return;
                if (m_thread.joinable())
                    m_thread.join();
                // Moved out before the call because done may start the next run, which resets
                // m_done.
                auto done = std::move(m_done);
                m_done = nullptr;
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void ThreadedWork::post(std::function<void()> then)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, then = std::move(then)] {
            if (generation == m_generation)
                then();
        },
        Qt::QueuedConnection);
}

void ThreadedWork::finishNow()
{
    // Bumped so that a completion already queued sees another number and returns without calling
    // anything. The join then blocks until the work ends.
    ++m_generation;
    if (m_thread.joinable())
        m_thread.join();
    m_done = nullptr;
}

} // namespace kestrova::updater
