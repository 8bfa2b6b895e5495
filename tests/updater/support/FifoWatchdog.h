#pragma once

// For tests that put a FIFO where a program expects a file: if the program
// blocks opening or reading it, the watchdog opens the writing end after a
// deadline and closes it again, so the reader gets an end of file and the
// test ends (and fails, since fired() is then true) instead of hanging. For a
// program that would write to it, the watchdog opens the reading end instead
// and drains what is written; fired() is then true once the deadline passed
// with the watchdog still in scope: keep its scope to the call watched.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kestrova::updater::testing {

class FifoWatchdog {
public:
    /// Who may be caught waiting on the FIFO: a reader or a writer.
    enum class Waiter { Reader, Writer };

    FifoWatchdog(std::filesystem::path fifo, std::chrono::milliseconds deadline,
                 Waiter waiter = Waiter::Reader)
        : m_fifo(std::move(fifo)), m_waiter(waiter), m_thread([this, deadline] { watch(deadline); })
    {
    }
    ~FifoWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    /// Whether the deadline passed with someone still waiting on the FIFO.
    bool fired() const
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    void watch(std::chrono::milliseconds deadline)
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, deadline, [this] { return m_done; }))
            return;
        // Keep freeing readers until the test is over: a reader may come back.
        while (!m_done) {
            if (m_waiter == Waiter::Writer) {
                // Opening the reading end frees a writer waiting to open it.
                // That end opens whether or not a writer waits: the deadline
                // passing with the watched call still running is the fault.
                m_fired = true;
                const int fd = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    char buffer[256];
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    while (::read(fd, buffer, sizeof buffer) > 0) {
                    }
                    ::close(fd);
                    lock.lock();
                }
            } else {
                const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_fired = true;
                    ::close(fd);
                }
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
    }

    std::filesystem::path m_fifo;
    Waiter m_waiter;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace kestrova::updater::testing
