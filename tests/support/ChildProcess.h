#pragma once

// Waiting for a child process of a POSIX test, with a deadline.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>

namespace kestrova::testing {

/// The child's exit status, or nothing when it had not ended by the deadline
/// (it is killed then, so that it does not outlive the test).
inline std::optional<int> waitForChild(pid_t child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

} // namespace kestrova::testing
