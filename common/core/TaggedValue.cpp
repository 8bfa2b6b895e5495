/*
 * Converts a settings value between empty, number and text. Integer conversions go through
 * toNumber, which parses text with parseDecimalNumber, and then through one shared rounding and
 * range check; an absent result passes straight along that chain.
 */
#include "TaggedValue.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestrova {

namespace {

// With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
template <typename Int> std::optional<Int> roundToInteger(std::optional<double> number)
{
    if (!number)
        return std::nullopt;
    // Halves go to the even neighbour, as the conversions players' tools use.
    const double rounded = std::nearbyint(*number);
    // Checked after rounding and before the cast, which is undefined for values out of range. For
    // 16 bits, 32767.5 rounds to 32768 and is refused, while -32768.5 rounds to -32768 and fits.
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(rounded);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::optional<double> parseDecimalNumber(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    // from_chars takes no leading plus, so the sign is removed by hand. Only one is: "+-5" fails
    // the digit test below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf" and "nan"; a setting never holds those.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12px" is refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::string TaggedValue::toText() const
{
    if (isNumber())
        return std::to_string(std::get<std::int32_t>(m_value));
    if (isText())
        return std::get<std::string>(m_value);
    return {};
}

std::optional<double> TaggedValue::toNumber() const
{
    if (isNumber())
        return std::get<std::int32_t>(m_value);
    if (isText())
        return parseDecimalNumber(std::get<std::string>(m_value));
    return 0.0;
}

std::optional<std::int32_t> TaggedValue::toInt32() const
{
    return roundToInteger<std::int32_t>(toNumber());
}

std::optional<std::int16_t> TaggedValue::toInt16() const
{
    return roundToInteger<std::int16_t>(toNumber());
}

} // namespace kestrova
