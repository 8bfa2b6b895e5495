/*
 * Checks how a version number is stored in a small text file and read back, down to the exact
 * bytes. Each test gets its own scratch folder. A test either saves through Guardar_Version and
 * inspects the raw bytes, or plants bytes with write() and reads them through Leer_Version. The ok
 * flag matters as much as the number, because version 0 comes back both from an empty file and
 * from a refused one.
 */
#include "VersionFile.h"

#include "AtomicFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

class VersionFileTest : public ::testing::Test {
protected:
    void SetUp() override { file = dir / "Update.ini"; }

    // Binary mode keeps \r\n as given on every platform. The stream is a temporary, so the file is
    // closed before the next statement reads it.
    void write(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

    ScratchFolder scratch;
    // Initialised from scratch, so it must stay declared after it.
    fs::path dir = scratch.path();
    fs::path file;
};

TEST_F(VersionFileTest, WritesTheExactBytesOfEachVersion)
{
    // A blank or the minus sign comes first, then the digits, a blank and \r\n: 5 gives " 5 \r\n",
    // -32768 gives "-32768 \r\n".
    const struct {
        std::int16_t version;
        std::string bytes;
    } cases[] = {
        {12, std::string("\x20\x31\x32\x20\x0D\x0A", 6)},
        {-3, std::string("\x2D\x33\x20\x0D\x0A", 5)},
        {0, " 0 \r\n"},
        {5, " 5 \r\n"},
        {32767, " 32767 \r\n"},
        {-32768, "-32768 \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Longer than every expected line, so a save that failed to drop the old tail would break
        // the byte comparison.
        write("old content that is longer than any version line\r\n");
        ASSERT_TRUE(Guardar_Version(file, c.version));
        EXPECT_EQ(kestrova::readWholeFile(file).value(), c.bytes);
        const auto back = Leer_Version(file);
        EXPECT_TRUE(back.ok);
        EXPECT_EQ(back.version, c.version);
    }
}

TEST_F(VersionFileTest, ReadsWhatOtherWritersLeave)
{
    const struct {
        std::string bytes;
        bool ok;
        std::int16_t version;
    } cases[] = {
        {"", true, 0},                    // never patched
        {" \r\n", true, 0},               // only blanks
        {"7", true, 7},                   // no blanks, no line break
        {"\t 9\n", true, 9},              // Unix line break, tab
        {"\xEF\xBB\xBF 4 \r\n", true, 4}, // saved by an editor with a byte-order mark
        {"+8 \r\n", true, 8},
        {"abc", false, 0}, // damaged
        {" 12x \r\n", false, 0},
        {"1.5", false, 0},   // fractions are not versions
        {"32768", false, 0}, // outside 16 bits
        {"-32769", false, 0},
        {"1 2", false, 0},
        {std::string("\0\0\0", 3), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        write(c.bytes);
        const auto read = Leer_Version(file);
        EXPECT_EQ(read.ok, c.ok);
        EXPECT_EQ(read.version, c.version);
        // An error text must be present exactly when the read is refused.
        EXPECT_EQ(read.error.empty(), c.ok);
    }
}

TEST_F(VersionFileTest, MissingFileIsVersionZero)
{
    const auto read = Leer_Version(dir / "absent.ini");
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.version, 0);
}

TEST_F(VersionFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    write(" 5 \r\n");
    std::string error;
    // A folder where the file should be cannot be replaced by a file.
    const auto blocked = dir / "blocked";
    // The inner folder keeps blocked from being empty, so a plain remove could not clear it out of
    // the way either.
    fs::create_directories(blocked / "inner");
    EXPECT_FALSE(Guardar_Version(blocked, 6, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(blocked));
    // Writing into a missing folder fails the same way.
    EXPECT_FALSE(Guardar_Version(dir / "missing" / "Update.ini", 6, &error));
    EXPECT_EQ(kestrova::readWholeFile(file).value(), " 5 \r\n");
    int entries = 0;
    // The iterator does not descend, so inner is not counted; a leftover temporary or a newly
    // created "missing" folder would make it 3.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 2); // Update.ini and the blocked folder, no leftovers
}

} // namespace
