/*
 * Reads and writes a binary block of named values: an 8-byte header with signature and total
 * length, then entries chained by relative links. The parser checks each length against the total
 * before touching the bytes and gives up the whole block on a bad one. The builder encodes the
 * entries first and sets the links once their sizes are known. Case folding is shared by lookup,
 * stored names and name hash, so changing it affects all three.
 */
#include "PropertyBlock.h"

#include "LittleEndian.h"
#include "TextEncoding.h"

#include <limits>

namespace kestrova::launcher {

namespace {

constexpr std::uint64_t kHeaderSize = 8;
// Type (2 bytes), name length in UTF-16 units (2), name hash (4) and link (4); the name follows
// directly.
constexpr std::uint64_t kEntryHeaderSize = 12;

// Does no bounds check of its own: the caller must have made sure that 2 * units bytes from `at`
// lie within the block.
std::u16string readUtf16(std::string_view b, std::uint64_t at, std::uint64_t units)
{
    std::u16string text;
    text.reserve(static_cast<std::size_t>(units));
    for (std::uint64_t i = 0; i < units; ++i)
        text.push_back(static_cast<char16_t>(bytes::u16(b, static_cast<std::size_t>(at + 2 * i))));
    return text;
}

// Rounds up to a multiple of 4: 18 becomes 20, 24 stays 24.
std::uint64_t paddedTo4(std::uint64_t n)
{
    return (n + 3) & ~std::uint64_t{3};
}

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

std::u16string foldCase(std::u16string text)
{
    for (auto& c : text) {
        // Both ranges lie 0x20 below their lower-case forms, so Ñ (0xD1) becomes ñ (0xF1). 0xD7 is
        // the multiplication sign, not a letter. Units map one to one, so the length never
        // changes.
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c = static_cast<char16_t>(c + 0x20);
    }
    return text;
}

PropertyBlock parsePropertyBlock(std::string_view b)
{
    if (b.size() < kHeaderSize || bytes::u32(b, 0) != kPropertyBlockSignature)
        return {};
    const std::uint64_t total = bytes::u32(b, 4);
    // The block may be shorter than the bytes given; whatever follows `total` is ignored.
    if (total < kHeaderSize || total > b.size())
        return {};

    PropertyBlock block;
    // Offsets and lengths are 64-bit, so that sums such as valueAt + 4 + 2 * units cannot wrap
    // round for any 32-bit length and slip past the checks.
    std::uint64_t offset = kHeaderSize;
    while (offset < total) {
        if (offset + kEntryHeaderSize > total)
            return {};
        const auto at = static_cast<std::size_t>(offset);
        const std::uint16_t type = bytes::u16(b, at);
        const std::uint64_t nameUnits = bytes::u16(b, at + 2);
        // Relative to the start of this entry, not to the block. The hash at offset 4 is skipped.
        const std::int32_t link = bytes::i32(b, at + 8);
        const std::uint64_t nameAt = offset + kEntryHeaderSize;
        const std::uint64_t valueAt = nameAt + 2 * nameUnits;
        if (valueAt > total)
            return {};
        const std::u16string name = readUtf16(b, nameAt, nameUnits);

        std::uint64_t entryEnd = valueAt; // an unknown type's value is not looked at
        if (type == kTextType) {
            if (valueAt + 4 > total)
                return {};
            const std::uint64_t units = bytes::u32(b, static_cast<std::size_t>(valueAt));
            if (valueAt + 4 + 2 * units > total)
                return {};
            block.entries.push_back({utf16ToUtf8(name), utf16ToUtf8(readUtf16(b, valueAt + 4, units))});
            entryEnd = valueAt + 4 + 2 * units;
        } else if (type == kIntegerType) {
            if (valueAt + 4 > total)
                return {};
            block.entries.push_back({utf16ToUtf8(name), bytes::i32(b, static_cast<std::size_t>(valueAt))});
            entryEnd = valueAt + 4;
        }
        // A link that does not move forward marks the last entry of the ring.
        if (link <= 0)
            break;
        // Nor does one that lands inside the entry just read: entries never
        // share bytes, so each byte of the block is read once and a block of
        // any size costs time and memory in proportion to its length.
        if (offset + static_cast<std::uint64_t>(link) < entryEnd)
            break;
        offset += static_cast<std::uint64_t>(link);
    }
    return block;
}

std::string ReadConfigValue(const PropertyBlock& block, std::string_view name)
{
    const std::u16string wanted = foldCase(utf8ToUtf16(name));
    for (const auto& entry : block.entries) {
        // With duplicate names the earliest entry wins. A missing name and an empty text both come
        // back as empty text, so callers cannot tell them apart.
        if (foldCase(utf8ToUtf16(entry.name)) != wanted)
            continue;
        if (const auto* text = std::get_if<std::string>(&entry.value))
            return *text;
        return std::to_string(std::get<std::int32_t>(entry.value));
    }
    return {};
}

std::uint32_t propertyNameHash(std::string_view name)
{
    std::uint32_t hash = 2166136261u;
    for (const char16_t unit : foldCase(utf8ToUtf16(name))) {
        // Low byte first, whatever the machine's byte order; the multiplication wraps modulo 2^32
        // by design of the hash.
        for (const auto byte :
             {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)}) {
            hash ^= byte;
            hash *= 16777619u;
        }
    }
    return hash;
}

std::optional<std::string> buildPropertyBlock(const std::vector<PropertyEntry>& entries, std::string* error)
{
    std::vector<std::string> encoded;
    for (const auto& entry : entries) {
        // Folding comes before the length check because the folded name is what gets stored and
        // counted.
        const std::u16string name = foldCase(utf8ToUtf16(entry.name));
        if (name.empty()) {
            setError(error, "una entrada necesita un nombre");
            return std::nullopt;
        }
        // The length field has 16 bits; a longer name would be cut short by the cast below and the
        // value would be read from the wrong place.
        if (name.size() > std::numeric_limits<std::uint16_t>::max()) {
            setError(error, "el nombre «" + entry.name + "» es demasiado largo");
            return std::nullopt;
        }
        std::string e;
        bytes::put16(e, entry.typeCode());
        bytes::put16(e, static_cast<std::uint16_t>(name.size()));
        bytes::put32(e, propertyNameHash(entry.name));
        bytes::put32(e, 0); // link, filled in below
        for (const char16_t unit : name)
            bytes::put16(e, unit);
        if (const auto* text = std::get_if<std::string>(&entry.value)) {
            const std::u16string units = utf8ToUtf16(*text);
            if (units.size() > 0x10000000u) {
                setError(error, "el valor de «" + entry.name + "» es demasiado largo");
                return std::nullopt;
            }
            bytes::put32(e, static_cast<std::uint32_t>(units.size()));
            for (const char16_t unit : units)
                bytes::put16(e, unit);
        } else {
            bytes::put32(e, static_cast<std::uint32_t>(std::get<std::int32_t>(entry.value)));
        }
        e.resize(static_cast<std::size_t>(paddedTo4(e.size())), '\0');
        encoded.push_back(std::move(e));
    }

    std::uint64_t total = kHeaderSize;
    for (const auto& e : encoded)
        total += e.size();
    // Links are signed 32-bit, so this limit must hold before the casts in the loop below.
    if (total > std::numeric_limits<std::int32_t>::max()) {
        setError(error, "la configuración es demasiado grande");
        return std::nullopt;
    }

    std::string block;
    block.reserve(static_cast<std::size_t>(total));
    bytes::put32(block, kPropertyBlockSignature);
    bytes::put32(block, static_cast<std::uint32_t>(total));
    // Two entries of 24 and 20 bytes: the first starts at 8 and links 24 ahead to 32, the second
    // links 8 - 32 = -24, and the total is 52. A single entry links to itself with 0.
    // parsePropertyBlock stops at either kind of last link.
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        auto& e = encoded[i];
        const bool last = i + 1 == encoded.size();
        // The last link leads back to the first entry at offset 8, closing the ring.
        const auto link =
            last ? static_cast<std::int32_t>(kHeaderSize) - static_cast<std::int32_t>(block.size())
                 : static_cast<std::int32_t>(e.size());
        std::string linkBytes;
        bytes::put32(linkBytes, static_cast<std::uint32_t>(link));
        // Overwrites the four placeholder bytes at offset 8 of the entry; the size stays the same,
        // so the total already written remains right.
        e.replace(8, 4, linkBytes);
        block += e;
    }
    return block;
}

} // namespace kestrova::launcher
