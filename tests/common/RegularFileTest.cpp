#include "RegularFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;
using kestrova::readRegularFile;
using kestrova::RegularFileStatus;

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path folder = scratch.path();
};

TEST_F(RegularFileTest, ReadsOnlyAPlainFileWithinItsLimit)
{
    std::ofstream(folder / "Update.ini", std::ios::binary) << " 12 \r\n";
    std::ofstream(folder / "empty", std::ios::binary);
    // A record of 300 MB costs nothing to make (sparse) and must cost nothing to refuse.
    std::ofstream(folder / "huge.resume", std::ios::binary);
    fs::resize_file(folder / "huge.resume", 300u << 20);
    fs::create_directory(folder / "folder");

    const struct {
        const char* name;
        RegularFileStatus status;
        std::string bytes;
    } cases[] = {
        {"Update.ini", RegularFileStatus::Read, " 12 \r\n"},
        {"empty", RegularFileStatus::Read, ""},
        {"missing", RegularFileStatus::Missing, ""},
        {"huge.resume", RegularFileStatus::TooLarge, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = readRegularFile(folder / c.name, 64 * 1024);
        EXPECT_EQ(content.status, c.status);
        EXPECT_EQ(content.bytes, c.bytes);
    }
    // A folder cannot be read as a file, whatever the platform calls the reason.
    EXPECT_NE(readRegularFile(folder / "folder", 64 * 1024).status, RegularFileStatus::Read);
    // Exactly at the limit is still read.
    EXPECT_EQ(readRegularFile(folder / "Update.ini", 6).status, RegularFileStatus::Read);
    EXPECT_EQ(readRegularFile(folder / "Update.ini", 5).status, RegularFileStatus::TooLarge);
}

} // namespace
