#pragma once

#include <string_view>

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

} // namespace kestrova
