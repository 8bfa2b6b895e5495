// The extraction's one pool of threads, shared by everything in the process that works in parallel.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrova::updater {

/// Threads kept for the life of the process and handed work as it comes: a
/// thread is made only when every one made so far is busy. Everything of
/// the extraction that runs beside the calling thread (the early staging's
/// reader, the local-header check, the writers, the removal of replaced
/// files) runs here, so a patch applied while the next one is staged
/// starts no thread of its own.
class WorkerPool {
public:
    /// The process's pool. Never destroyed: its idle threads end with the process.
    static WorkerPool& shared();

    /// One piece of work handed to the pool.
    class Task {
    public:
        Task() = default;
        /// Waits until the work has run (at once for a task never started).
        void join();
        bool joinable() const { return m_state != nullptr; }

    private:
        friend class WorkerPool;
        struct State;
        std::shared_ptr<State> m_state;
    };

    /// Runs `work` on a thread of the pool.
    Task start(std::function<void()> work);

    /// Runs `work` on up to `count` threads at once, the calling thread
    /// being one, and returns when every copy that started has ended. The
    /// copies are meant to take their work from a queue they share: one not
    /// started by the time the calling thread's own copy ends is dropped.
    void runOnEach(std::size_t count, const std::function<void()>& work);

private:
    struct Job;
    WorkerPool() = default;
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::size_t m_idle = 0;
};

} // namespace kestrova::updater
