#pragma once

#include <array>
#include <cstdint>

namespace kestrova {

/// A REG_DWORD's four bytes, least significant first, whatever the host order.
inline std::array<char, 4> int32ToLittleEndian(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

inline std::int32_t int32FromLittleEndian(const char* bytes)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(bits);
}

} // namespace kestrova
