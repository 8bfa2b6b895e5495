#include "Utf8Path.h"
#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// Names with letters outside ASCII must reach the file system unchanged on
// every platform (on Windows a plain std::string would go through the ANSI code page).
TEST(Utf8PathTest, NonAsciiFolderRoundTripsThroughTheFileSystem)
{
    const std::string folderName = "Canci\xC3\xB3n y m\xC3\xA1s"; // "Canción y más"
    const fs::path folder = fs::temp_directory_path() / kestrova::pathFromUtf8(folderName);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / kestrova::pathFromUtf8("versi\xC3\xB3n.txt");
    ASSERT_TRUE(kestrova::writeFileAtomically(file, "hola"));

    bool found = false;
    for (const auto& entry : fs::directory_iterator(folder))
        found = found || kestrova::utf8FromPath(entry.path().filename()) == "versi\xC3\xB3n.txt";
    EXPECT_TRUE(found);
    EXPECT_EQ(kestrova::utf8FromPath(folder.filename()), folderName);
    EXPECT_EQ(kestrova::readWholeFile(file).value(), "hola");
    fs::remove_all(folder);
}
