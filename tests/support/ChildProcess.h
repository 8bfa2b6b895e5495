#pragma once

// Waiting for a child process of a POSIX test, with a deadline.

#include "WaitUntil.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>

namespace kestrova::testing {

/// The child's exit status, or nothing when it had not ended by the deadline
/// (it is killed then, so that it does not outlive the test).
inline std::optional<int> waitForChild(pid_t child, std::chrono::seconds limit)
{
    int status = 0;
    if (waitUntil([&] { return ::waitpid(child, &status, WNOHANG) != 0; }, limit))
        return status;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

} // namespace kestrova::testing
