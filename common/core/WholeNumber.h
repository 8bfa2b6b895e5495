#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace kestrova {

/// The whole of `text` as a number of type T, in plain decimal: a "-" in
/// front for a signed type, no "+", no blanks, nothing after the digits.
/// Nothing when the text is empty, holds anything else or does not fit in T.
/// Callers strip what their format allows around it.
template <std::integral T> std::optional<T> parseWholeNumber(std::string_view text)
{
    T value{};
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (text.empty() || error != std::errc{} || end != last)
        return std::nullopt;
    return value;
}

/// The same for a run of decimal digits only: no sign at all.
template <std::integral T> std::optional<T> parseDigits(std::string_view text)
{
    if (text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return parseWholeNumber<T>(text);
}

} // namespace kestrova
