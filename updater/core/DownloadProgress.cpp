#include "DownloadProgress.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kestrova::updater {

std::string formatMegabytes(double value, char decimalSeparator)
{
    if (value <= 0.0 || !std::isfinite(value))
        return "0";
    // Two decimals from 1 MB up keep the label short; below 1 MB three
    // significant digits keep a small patch from reading "0" (1 KiB reads
    // 0.00102), never finer than one byte. to_chars ignores the C locale, so
    // the separator is only ever ours.
    const int magnitude = static_cast<int>(std::floor(std::log10(value)));
    const int decimals = magnitude >= 0 ? 2 : std::min(6, 2 - magnitude);
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, decimals);
    if (ec != std::errc{})
        return "0";
    std::string text(buffer.data(), end);
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
        else
            text[dot] = decimalSeparator;
    }
    return text;
}

std::optional<std::int64_t> percentOf(std::int64_t part, std::int64_t whole)
{
    if (whole <= 0)
        return std::nullopt;
    // First 100 / whole, then the product, as the bar text has always been
    // worked out; nearbyint rounds half to even in the default rounding mode.
    const double percent = (100.0 / static_cast<double>(whole)) * static_cast<double>(part);
    return static_cast<std::int64_t>(std::nearbyint(percent));
}

ProgressDisplay progressDisplay(std::int64_t received, std::optional<std::int64_t> expected,
                                char decimalSeparator)
{
    ProgressDisplay display;
    const std::string receivedMb =
        formatMegabytes(static_cast<double>(received) / 1000000.0, decimalSeparator);
    if (expected && *expected > 0) {
        display.barMaximum = *expected;
        display.barValue = received < *expected ? received : *expected;
        display.barText = "[" + std::to_string(*percentOf(display.barValue, *expected)) + "% Completado.]";
        display.sizeLabel = receivedMb + "MBs de " +
                            formatMegabytes(static_cast<double>(*expected) / 1000000.0, decimalSeparator) +
                            "MBs";
    } else {
        display.sizeLabel = receivedMb + "MBs";
    }
    return display;
}

std::string finishedSizeLabel(std::int64_t size)
{
    return std::to_string(size) + "bytes";
}

bool RedrawThrottle::due(Clock::time_point now)
{
    if (m_last && now - *m_last < m_interval)
        return false;
    m_last = now;
    return true;
}

} // namespace kestrova::updater
