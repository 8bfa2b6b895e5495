/*
 * Exercises the file helpers on real files in a scratch folder: reading a whole file up to a size
 * limit, creating a file only where none exists, and opening one for writing without clearing it.
 * Each helper tells its outcomes apart by a status, and the tests read files back with
 * readRegularFile to see what is really on disk.
 */
#include "RegularFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;
using kestrova::readRegularFile;
using kestrova::RegularFileStatus;

namespace {

// GoogleTest builds a new fixture for each test, so no test shares these members with another.
// scratch has to be declared before folder, because folder is initialised from it.
class RegularFileTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path folder = scratch.path();
};

TEST_F(RegularFileTest, ReadsOnlyAPlainFileWithinItsLimit)
{
    // The temporary stream closes at the end of the statement, so the bytes are on file before
    // anything reads them. Binary mode keeps the line end as written, which makes the content
    // exactly 6 bytes, the number the limit checks below depend on.
    std::ofstream(folder / "Update.ini", std::ios::binary) << " 12 \r\n";
    std::ofstream(folder / "empty", std::ios::binary);
    // A record of 300 MB costs nothing to make (sparse) and must cost nothing to refuse.
    std::ofstream(folder / "huge.resume", std::ios::binary);
    // resize_file needs an existing file, hence the empty one made just before. 300u << 20 is
    // 314572800 bytes, far above the 65536 allowed below.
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
    // One byte too many refuses the file as a whole; it does not return the first 5 bytes.
    EXPECT_EQ(readRegularFile(folder / "Update.ini", 5).status, RegularFileStatus::TooLarge);
}

TEST_F(RegularFileTest, NewFilesAreCreatedOnlyWhereNothingStands)
{
    using kestrova::NewFileStatus;
    std::ofstream(folder / "taken", std::ios::binary) << "already here";
    fs::create_directory(folder / "a folder");
    EXPECT_EQ(kestrova::writeNewFile(folder / "new", "bytes"), NewFileStatus::Written);
    EXPECT_EQ(readRegularFile(folder / "new", 100).bytes, "bytes");
    EXPECT_EQ(kestrova::writeNewFile(folder / "taken", "other"), NewFileStatus::Taken);
    EXPECT_EQ(readRegularFile(folder / "taken", 100).bytes, "already here"); // not truncated
    EXPECT_NE(kestrova::writeNewFile(folder / "a folder", "x"), NewFileStatus::Written);
    // The parent folder must already exist: the call fails and does not create it.
    EXPECT_EQ(kestrova::writeNewFile(folder / "missing folder" / "new", "x"), NewFileStatus::Failed);
    EXPECT_FALSE(fs::exists(folder / "missing folder"));
}

TEST_F(RegularFileTest, AFileOpenedForWritingKeepsItsBytesAndIsCreatedWhenMissing)
{
    using Status = kestrova::OpenedRegularFile::Status;
    std::ofstream(folder / "Parche1.zip.part", std::ios::binary) << "PK\x03\x04";
    fs::create_directory(folder / "a folder");
    // The first name exists with four bytes and the second does not exist, so one loop covers both
    // keeping and creating.
    for (const char* name : {"Parche1.zip.part", "Parche2.zip.part"}) {
        SCOPED_TRACE(name);
        const auto opened = kestrova::openRegularFileForWriting(folder / name);
        ASSERT_EQ(opened.status, Status::Opened) << opened.error;
        EXPECT_GE(opened.descriptor, 0);
        // The caller owns the descriptor of a successful open and has to close it. A failed open
        // gives -1, as checked for the folder below, and leaves nothing to close.
        kestrova::closeFileDescriptor(opened.descriptor);
    }
    EXPECT_EQ(readRegularFile(folder / "Parche1.zip.part", 100).bytes, "PK\x03\x04");
    EXPECT_EQ(readRegularFile(folder / "Parche2.zip.part", 100).status, RegularFileStatus::Read);
    const auto onFolder = kestrova::openRegularFileForWriting(folder / "a folder");
    EXPECT_NE(onFolder.status, Status::Opened);
    EXPECT_EQ(onFolder.descriptor, -1);
}

} // namespace
