// What a zip archive's central directory says of an entry.
#include "ZipDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using kestrova::updater::ZipDirectoryEntry;
using kestrova::updater::zipEntryName;

namespace {

// Only the UTF-8 flag or an Info-ZIP Unicode Path field whose checksum
// matches the stored name makes a name UTF-8; a stale field (the name was
// changed by a tool that kept the field) does not.
TEST(ZipDirectoryTest, TellsUtf8NamesFromOemOnes)
{
    const std::string storedName = "Canci\xA2n.txt";
    const std::string utf8Name = "Canción.txt";
    // Version 1, CRC-32 of the stored name, then the name.
    const auto unicodePath = [&](std::uint32_t crc) {
        std::string field(1, '\x01');
        for (int i = 0; i < 4; ++i)
            field += static_cast<char>((crc >> (8 * i)) & 0xFF);
        return field + utf8Name;
    };
    const std::uint32_t crc =
        0x1FAE7287; // python3 -c "import zlib; print(hex(zlib.crc32(b'Canci\\xa2n.txt')))"
    const struct {
        std::uint16_t flags;
        std::string field;
        bool utf8;
    } cases[] = {
        {0, "", false},
        {1u << 11, "", true},
        {0, unicodePath(crc), true},
        {0, unicodePath(crc ^ 1), false},
        {0, "\x01\x00", false},
    };
    for (const auto& c : cases) {
        ZipDirectoryEntry entry;
        entry.name = storedName;
        entry.flags = c.flags;
        entry.unicodePath = c.field;
        const auto name = zipEntryName(entry);
        EXPECT_EQ(name.utf8, c.utf8) << "flags " << c.flags << ", field of " << c.field.size();
        // A Unicode Path field that holds names the entry by its UTF-8 name.
        EXPECT_EQ(name.bytes, c.field.size() > 5 && c.utf8 ? utf8Name : storedName);
    }
}

TEST(ZipDirectoryTest, TellsUnflaggedUtf8NamesFromOemOnesByTheirBytes)
{
    const struct {
        std::string name;
        bool utf8;
    } cases[] = {
        {"Canci\xC3\xB3n.txt", true}, // "Canción" as zip 3.0 writes it, without the flag
        {"\xC3\x91"
         "and\xC3\xBA/\xE2\x82\xAC.dat",
         true},                    // "Ñandú/€.dat"
        {"Canci\xA2n.txt", false}, // code page 437's ó: no UTF-8
        {"Espa\xA4"
         "a/\xA5\x81.dat",
         false},              // "España/Ñü.dat" in code page 437
        {"\xC3", false},      // a cut sequence
        {"plain.txt", false}, // ASCII reads the same either way
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrova::updater::unflaggedNameIsUtf8(c.name), c.utf8) << c.name;
}

} // namespace
