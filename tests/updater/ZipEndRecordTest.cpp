/*
 * Checks that the end of a zip archive yields its directory's offset, size and entry count, and
 * that damaged ends yield nothing. Both tests make real archives through archiveBytes, then pass
 * them to find whole, cut short or with single bytes overwritten. The second argument of find
 * tells where in the archive the passed bytes begin.
 */
#include "ZipEndRecord.h"

#include "ScratchFolder.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <string>

using kestrova::updater::ZipEndRecord;
using namespace kestrova::testing;

namespace {

std::string archiveBytes(ZipWriteOptions options)
{
    ScratchFolder temp;
    writeZip(temp.path() / "a.zip",
             {zipFolder("Data/"), zipFile("Data/a.txt", "aaa"), zipFile("b.txt", "bb")}, options);
    return readBytes(temp.path() / "a.zip");
}

TEST(ZipEndRecordTest, ReadsTheDirectoryOfPlainAndZip64Archives)
{
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain");
        const std::string bytes = archiveBytes({.zip64 = zip64});
        const auto directory = bytes.find("PK\x01\x02");
        ASSERT_NE(directory, std::string::npos);

        const auto whole = ZipEndRecord::find(bytes, 0);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->entryCount, 3u);
        EXPECT_EQ(whole->directoryOffset, directory);

        // Only the tail is handed over, as for a large archive.
        const std::size_t start = directory + 10;
        // The tail starts inside the first directory record, so the count and size have to come
        // from the end records.
        const auto fromTail = ZipEndRecord::find(std::string_view(bytes).substr(start), start);
        ASSERT_TRUE(fromTail);
        EXPECT_EQ(fromTail->entryCount, 3u);
        EXPECT_EQ(fromTail->directorySize, whole->directorySize);
    }
}

TEST(ZipEndRecordTest, FindsNothingSoundInCutOrForgedEnds)
{
    const std::string plain = archiveBytes({});
    const std::string zip64 = archiveBytes({.zip64 = true});
    const auto end = plain.rfind("PK\x05\x06");
    const auto locator = zip64.rfind("PK\x06\x07");

    std::string saturated = plain;
    // Bytes 10 and 11 hold the total entry count; 0xFFFF there refers a reader to a Zip64 record,
    // which this archive lacks.
    saturated[end + 10] = saturated[end + 11] = '\xff';
    std::string directoryPastEnd = plain;
    // Byte 19 is the top byte of the little-endian directory offset, which so becomes at least
    // 0x7F000000.
    directoryPastEnd[end + 19] = '\x7f';
    std::string locatorOutside = zip64;
    // Bytes 8 to 15 of the locator hold the Zip64 record's 64-bit offset, lowest byte first.
    locatorOutside[locator + 15] = '\x7f';
    std::string locatorTooEarly = zip64.substr(zip64.rfind("PK\x06\x06") + 1);

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"an HTML page", "<html><body>404 Not Found</body></html>"},
        {"end record cut short", plain.substr(0, plain.size() - 1)},
        {"saturated count without Zip64 record", saturated},
        {"directory past the end record", directoryPastEnd},
        {"Zip64 locator pointing outside", locatorOutside},
        {"Zip64 record not within the tail", locatorTooEarly},
        {"only a signature", "PK\x05\x06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ZipEndRecord::find(c.bytes, 0));
    }
}

} // namespace
