#pragma once

// Waiting for a condition with a deadline, for code without an event loop
// (Qt tests wait with QTest::qWaitFor, which keeps the events flowing).

#include <chrono>
#include <thread>

namespace kestrova::testing {

/// Asks `condition` again and again, `pause` apart, until it holds or `limit`
/// has passed; whether it held. The caller says what it waited for.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds pause = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace kestrova::testing
