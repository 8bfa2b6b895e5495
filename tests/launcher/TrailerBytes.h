#pragma once

// Hand-assembled trailer bytes for tests, independent of the writer under test.
#include "LittleEndian.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trailer_bytes {

using kestrova::bytes::put16;
using kestrova::bytes::put32;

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

// A minimal PE image (headers and one section of `sectionBytes`), 64-bit or
// 32-bit, as a linker would leave it before any trailer or signature.
inline std::string peImage(bool sixtyFourBit, std::size_t sectionBytes = 0x200)
{
    std::string f(64, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    poke32(f, 0x3C, 64);
    f += std::string("PE\0\0", 4);
    const std::uint16_t optionalSize = sixtyFourBit ? 240 : 224;
    put16(f, sixtyFourBit ? 0x8664 : 0x14C);
    put16(f, 1);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    put16(f, optionalSize);
    put16(f, 0x22);
    std::string optional(optionalSize, '\0');
    optional[0] = static_cast<char>(0x0B);
    optional[1] = sixtyFourBit ? 0x02 : 0x01;
    poke32(optional, sixtyFourBit ? 108 : 92, 16); // number of data directories
    f += optional;
    std::string section(40, '\0');
    section.replace(0, 5, ".text");
    poke32(section, 16, static_cast<std::uint32_t>(sectionBytes));
    poke32(section, 20, 0x200);
    f += section;
    f.resize(0x200, '\0');
    f += std::string(sectionBytes, '\xC3');
    return f;
}

// What signing does to a file: zero padding to a multiple of 8, then the
// certificate table, named in the security directory.
inline std::string signedLike(std::string file, bool sixtyFourBit, std::size_t tableSize = 1464)
{
    file.resize((file.size() + 7) & ~std::size_t{7}, '\0');
    const std::size_t directory = 64 + 4 + 20 + (sixtyFourBit ? 112 : 96) + 4 * 8;
    poke32(file, directory, static_cast<std::uint32_t>(file.size()));
    poke32(file, directory + 4, static_cast<std::uint32_t>(tableSize));
    for (std::size_t i = 0; i < tableSize; ++i)
        file.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return file;
}

} // namespace trailer_bytes
