#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova {

// Text in this program is UTF-8, but std::filesystem::path built from a plain
// std::string uses the Windows ANSI code page there, which mangles names such
// as "Canción". Every conversion between the two goes through these.

inline std::filesystem::path pathFromUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace kestrova
