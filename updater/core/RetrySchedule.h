// RetrySchedule: when a request that failed for a passing reason is tried again.
#pragma once

#include "UpdateInterfaces.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater {

/// A request that failed for a passing reason (see isTransient) is tried
/// again after each of the waits in turn; each request starts with all of
/// them. Without a delay nothing is tried twice.
class RetrySchedule {
public:
    static std::vector<std::chrono::milliseconds> defaultWaits()
    {
        return {std::chrono::seconds(2), std::chrono::seconds(5)};
    }

    /// The delay must outlive the schedule.
    void set(Delay* delay, std::vector<std::chrono::milliseconds> waits)
    {
        m_delay = delay;
        m_waits = std::move(waits);
    }

    /// A new request: every wait is available again.
    void restart() { m_used = 0; }

    /// When `failure` may pass, schedules `again` after the next wait and
    /// returns the log line that announces it ("Reintentando en 2 s (intento
    /// 2 de 3): …"); otherwise nothing, and nothing is scheduled.
    std::optional<std::string> later(const std::optional<TransferFailure>& failure,
                                     std::function<void()> again);

    /// Drops a try that waits.
    void cancel()
    {
        if (m_delay)
            m_delay->cancel();
    }

private:
    Delay* m_delay = nullptr;
    std::vector<std::chrono::milliseconds> m_waits;
    std::size_t m_used = 0; ///< waits used by the current request
};

} // namespace kestrova::updater
