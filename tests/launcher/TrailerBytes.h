#pragma once

// Hand-assembled trailer bytes for tests, independent of the writer under test.
#include "ByteOrder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trailer_bytes {

using kestrova::launcher::bytes::put16;
using kestrova::launcher::bytes::put32;

inline void poke32(std::string& out, std::size_t at, std::uint32_t v)
{
    std::string b;
    put32(b, v);
    out.replace(at, 4, b);
}

inline void putAscii16(std::string& out, const std::string& text)
{
    for (const char c : text)
        put16(out, static_cast<unsigned char>(c));
}

// An entry's bytes, padded to 4; the link is written as given.
inline std::string textEntry(const std::string& name, const std::string& value, std::int32_t link,
                             std::uint16_t type = 8)
{
    std::string e;
    put16(e, type);
    put16(e, static_cast<std::uint16_t>(name.size()));
    put32(e, 0x12345678);
    put32(e, static_cast<std::uint32_t>(link));
    putAscii16(e, name);
    put32(e, static_cast<std::uint32_t>(value.size()));
    putAscii16(e, value);
    e.resize((e.size() + 3) & ~std::size_t{3}, '\0');
    return e;
}

inline std::string integerEntry(const std::string& name, std::int32_t value, std::int32_t link)
{
    std::string e;
    put16(e, 3);
    put16(e, static_cast<std::uint16_t>(name.size()));
    put32(e, 0);
    put32(e, static_cast<std::uint32_t>(link));
    putAscii16(e, name);
    put32(e, static_cast<std::uint32_t>(value));
    e.resize((e.size() + 3) & ~std::size_t{3}, '\0');
    return e;
}

// Entries laid back to back with ring links (each its own length, the last 8 minus its offset).
inline std::string ring(std::vector<std::string> entries)
{
    std::size_t offset = 8;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool last = i + 1 == entries.size();
        poke32(entries[i], 8,
               last ? static_cast<std::uint32_t>(8 - static_cast<std::int64_t>(offset))
                    : static_cast<std::uint32_t>(entries[i].size()));
        offset += entries[i].size();
    }
    std::string body;
    for (const auto& e : entries)
        body += e;
    return body;
}

inline std::string block(const std::string& body, std::uint32_t signature = 0x0000B293)
{
    std::string b;
    put32(b, signature);
    put32(b, static_cast<std::uint32_t>(8 + body.size()));
    return b + body;
}

inline std::string record(const std::string& blockBytes, std::uint16_t type = 0x2011, std::uint16_t dims = 1)
{
    std::string r;
    put16(r, type);
    put16(r, dims);
    put32(r, static_cast<std::uint32_t>(blockBytes.size()));
    put32(r, 0);
    return r + blockBytes;
}

// An image followed by a record and its position word, positions counted from 1.
// With `overlap` the record takes the place of the image's last byte, as in the shipped file.
inline std::string file(const std::string& image, const std::string& recordBytes, bool overlap = false)
{
    std::string f = overlap ? image.substr(0, image.size() - 1) : image;
    const auto position = static_cast<std::uint32_t>(f.size() + 1);
    f += recordBytes;
    put32(f, position);
    return f;
}

inline std::string fakeImage(std::size_t size = 1000)
{
    std::string image;
    for (std::size_t i = 0; i < size; ++i)
        image.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    return image;
}

} // namespace trailer_bytes
