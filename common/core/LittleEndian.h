#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Fields of the file formats these programs read and write (zip records, the
// executable's headers and trailer, REG_DWORD data) are little-endian whatever
// the host's order. Readers do not check bounds: their callers have.
namespace kestrova::bytes {

/// The `width`-byte (1..8) little-endian number at `at`.
inline std::uint64_t read(std::string_view b, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return value;
}

inline std::uint16_t u16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(read(b, at, 2));
}

inline std::uint32_t u32(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(read(b, at, 4));
}

inline std::int32_t i32(std::string_view b, std::size_t at)
{
    return static_cast<std::int32_t>(u32(b, at));
}

/// Appends the low `width` bytes of `value`, least significant first.
inline void put(std::string& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        out.push_back(static_cast<char>(value & 0xFF));
}

inline void put16(std::string& out, std::uint16_t value)
{
    put(out, value, 2);
}

inline void put32(std::string& out, std::uint32_t value)
{
    put(out, value, 4);
}

} // namespace kestrova::bytes
