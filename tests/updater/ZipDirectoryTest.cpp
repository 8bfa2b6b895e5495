// What a zip archive's central directory says of an entry.
#include "ZipDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using kestrova::updater::ZipDirectoryEntry;
using kestrova::updater::zipNameIsUtf8;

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
        EXPECT_EQ(zipNameIsUtf8(entry), c.utf8) << "flags " << c.flags << ", field of " << c.field.size();
    }
}

} // namespace
