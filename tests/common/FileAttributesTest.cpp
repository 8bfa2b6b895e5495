// Which files the file system hides: on Windows (run under wine on Linux) the
// hidden and system attributes, elsewhere a leading dot.
#include "FileAttributes.h"
#include "Utf8Path.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using kestrova::isHiddenOrSystemFile;
using kestrova::markHidden;

namespace {

class FileAttributesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
#ifdef _WIN32
        // TearDown runs before the fixture's members are destroyed, so attributes go back to
        // normal while the folder still exists; Windows refuses to delete a file marked read-only.
        for (const auto& entry : fs::directory_iterator(folder))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    }

    fs::path touch(const std::string& name)
    {
        const fs::path file = folder / kestrova::pathFromUtf8(name);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(file) << "9";
        return file;
    }

    ScratchFolder scratch;
    // Must stay declared after scratch: members are initialised in declaration order, and this one
    // reads scratch.
    fs::path folder = scratch.path();
};

TEST_F(FileAttributesTest, PlainFilesAndMissingOnesAreNotHidden)
{
    EXPECT_FALSE(isHiddenOrSystemFile(touch("VEREXE.txt")));
    EXPECT_FALSE(isHiddenOrSystemFile(touch("Versión.txt")));
    // A missing file counts as not hidden instead of raising an error.
    EXPECT_FALSE(isHiddenOrSystemFile(folder / "missing.txt"));
}

#ifdef _WIN32
TEST_F(FileAttributesTest, HiddenOrSystemAttributesHideAFile)
{
    const struct {
        const char* name;
        DWORD attributes;
        bool hidden;
    } cases[] = {
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, true},
        {"system.txt", FILE_ATTRIBUTE_SYSTEM, true},
        {"both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
        {"readonly.txt", FILE_ATTRIBUTE_READONLY, false},
        {"archive.txt", FILE_ATTRIBUTE_ARCHIVE, false},
    };
    // The last two rows set an attribute that must not count, so a check for "anything but normal"
    // would fail here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = touch(c.name);
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), c.attributes));
        EXPECT_EQ(isHiddenOrSystemFile(file), c.hidden);
    }
}

TEST_F(FileAttributesTest, OurOwnFoldersCanBeHidden)
{
    // Without a leading dot, which wine alone would already report as hidden.
    const fs::path staging = folder / "kestrova-unzip-test";
    fs::create_directory(staging);
    ASSERT_FALSE(GetFileAttributesW(staging.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(markHidden(staging));
    EXPECT_TRUE(GetFileAttributesW(staging.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    // Hiding has to add its bit to the existing attributes; the folder must still report itself as
    // a directory.
    EXPECT_TRUE(GetFileAttributesW(staging.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(markHidden(staging)); // already hidden
    EXPECT_FALSE(markHidden(folder / "missing"));
    SetFileAttributesW(staging.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
TEST_F(FileAttributesTest, ALeadingDotHidesAFile)
{
    EXPECT_TRUE(isHiddenOrSystemFile(touch(".VEREXE.txt")));
    // Only the leading position counts, so a dot at the end changes nothing.
    EXPECT_FALSE(isHiddenOrSystemFile(touch("VEREXE.txt.")));
}

TEST_F(FileAttributesTest, OnlyADotNameIsHiddenHere)
{
    fs::create_directory(folder / ".kestrova-unzip-test");
    EXPECT_TRUE(markHidden(folder / ".kestrova-unzip-test"));
    // No renaming happens here: the result tells whether an existing entry already has a dot name.
    // "visible.txt" fails for its name, ".missing" because nothing is there.
    EXPECT_FALSE(markHidden(touch("visible.txt")));
    EXPECT_FALSE(markHidden(folder / ".missing"));
}
#endif

} // namespace
