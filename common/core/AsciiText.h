#pragma once

#include <cstddef>
#include <string_view>

// Small text helpers for names and values that are compared or trimmed by
// their ASCII characters only; other UTF-8 bytes pass through untouched.
namespace kestrova {

/// `text` without the given characters at either end (by default the plain
/// space, the only character a Basic-style Trim removes).
constexpr std::string_view trimmed(std::string_view text, std::string_view characters = " ")
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

constexpr char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    }
    return true;
}

} // namespace kestrova
