/*
 * Reads and appends fixed-width integers in byte strings, lowest byte first whatever the host's
 * own order.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::launcher::bytes {

// Little-endian field access; callers check the bounds first.
inline std::uint16_t u16(std::string_view b, std::size_t at)
{
    // Where char is signed, a byte from 0x80 up would sign-extend over the other byte without
    // these casts.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

inline std::uint32_t u32(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

inline std::int32_t i32(std::string_view b, std::size_t at)
{
    // The bits are kept, so FF FF FF FF gives -1.
    return static_cast<std::int32_t>(u32(b, at));
}

inline void put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put32(std::string& out, std::uint32_t v)
{
    // Low half first, as u32 reads it: 0x00012011 is appended as 11 20 01 00.
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace kestrova::launcher::bytes
