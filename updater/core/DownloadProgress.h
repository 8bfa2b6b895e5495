#pragma once

// The arithmetic and texts of the download display: the bar, its text and the
// size label under it, and how often they are redrawn.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::updater {

/// A count of megabytes as the size label writes it: two decimals from 1 up,
/// three significant digits (at most six decimals) below 1, then no trailing
/// zeros, no exponent, a leading 0 below 1, `decimalSeparator` between the
/// whole and the fractional part; "0" for nothing.
std::string formatMegabytes(double value, char decimalSeparator);

/// `part` of `whole` in percent, rounded to the nearest integer with a value
/// exactly halfway going to the even neighbour. Nothing when `whole` is not
/// positive.
std::optional<std::int64_t> percentOf(std::int64_t part, std::int64_t whole);

/// What the bar and the label show at one moment of a download.
struct ProgressDisplay {
    std::int64_t barMaximum = 0; ///< 0 when the size is unknown
    std::int64_t barValue = 0;
    std::string barText;   ///< "[P% Completado.]", empty without a size
    std::string sizeLabel; ///< "A" "MBs de " "B" "MBs", or "A" "MBs" without a size
    friend bool operator==(const ProgressDisplay&, const ProgressDisplay&) = default;
};

/// The display after `received` bytes of a body of `expected` bytes (nothing
/// or 0 when the server declared no size).
ProgressDisplay progressDisplay(std::int64_t received, std::optional<std::int64_t> expected,
                                char decimalSeparator);

/// The label once a download has ended: S followed by "bytes".
std::string finishedSizeLabel(std::int64_t size);

/// Lets a redraw through at most once per interval; the caller forces the last.
class RedrawThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit RedrawThrottle(Clock::duration interval = std::chrono::milliseconds(50)) : m_interval(interval)
    {
    }

    /// Starts a new download: the next redraw is let through.
    void reset() { m_last.reset(); }

    /// True when a redraw at `now` is due; it then counts as drawn.
    bool due(Clock::time_point now);

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_last;
};

} // namespace kestrova::updater
