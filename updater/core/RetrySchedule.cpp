// RetrySchedule: when a request that failed for a passing reason is tried again.
#include "RetrySchedule.h"

#include <utility>

namespace kestrova::updater {

std::optional<std::string> RetrySchedule::later(const std::optional<TransferFailure>& failure,
                                                std::function<void()> again)
{
    if (!m_delay || !failure || !isTransient(*failure) || m_used >= m_waits.size())
        return std::nullopt;
    const auto wait = m_waits[m_used++];
    const auto seconds = (wait.count() + 999) / 1000;
    m_delay->after(wait, std::move(again));
    return "Reintentando en " + std::to_string(seconds) + " s (intento " + std::to_string(m_used + 1) +
           " de " + std::to_string(m_waits.size() + 1) + "): " + failureCauseText(*failure) + ".";
}

} // namespace kestrova::updater
