// Half copies of a cross-disk move, left beside their targets by a killed
// run in any folder of the client: the next start clears them once no
// extraction is left that could own one.

#include "StagingLock.h"
#include "ZipExtractor.h"
#include "ZipFixture.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kestrova::testing::readBytes;
using kestrova::testing::writeBytes;

namespace {

class HalfCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(client / "data" / "sub");
        fs::create_directories(outside);
        writeBytes(client / "Juego.exe", "MZ client");
        writeBytes(outside / "victim.txt", "not the client's");
        // A data folder elsewhere (another disk, as a rule) behind a link:
        // the extraction writes through it, and so do its half copies.
        fs::create_directories(outside / "Datos");
        fs::create_directory_symlink(outside / "Datos", client / "Datos");
        // A link back up must not make the search go round for ever.
        fs::create_directory_symlink(client, client / "data" / "vuelta");

        writeBytes(client / "data" / "sub" / ".kestrova-unzip-copia-mapa.dat", "half a m");
        fs::create_directories(client / "data" / ".kestrova-unzip-copia-texturas" / "hd");
        writeBytes(client / "data" / ".kestrova-unzip-copia-texturas" / "hd" / "a.bmp", "BM half");
        fs::create_symlink(outside / "victim.txt", client / "data" / ".kestrova-unzip-copia-enlace");
        writeBytes(outside / "Datos" / ".kestrova-unzip-copia-musica.ogg", "Og");
        // Names that only look alike.
        writeBytes(client / "data" / "copia-mapa.dat", "kept");
        writeBytes(client / "data" / "kestrova-unzip-copia-x", "kept");
    }

    std::vector<fs::path> halfCopies() const
    {
        return {client / "data" / "sub" / ".kestrova-unzip-copia-mapa.dat",
                client / "data" / ".kestrova-unzip-copia-texturas",
                client / "data" / ".kestrova-unzip-copia-enlace",
                outside / "Datos" / ".kestrova-unzip-copia-musica.ogg"};
    }

    static bool present(const fs::path& path)
    {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(path, ignored));
    }

    ScratchFolder scratch;
    fs::path client = scratch.path() / "client";
    fs::path outside = scratch.path() / "outside";
};

TEST_F(HalfCopiesTest, TheNextStartClearsThemInEveryFolderOfTheClient)
{
    // No staging folder and no journal: nothing else would ever look at them.
    kestrova::updater::ZipExtractor().cleanLeftovers(client);
    for (const fs::path& copy : halfCopies())
        EXPECT_FALSE(present(copy)) << copy;
    EXPECT_EQ(readBytes(outside / "victim.txt"), "not the client's"); // a link goes, not its target
    EXPECT_EQ(readBytes(client / "data" / "copia-mapa.dat"), "kept");
    EXPECT_EQ(readBytes(client / "data" / "kestrova-unzip-copia-x"), "kept");
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ client");
    EXPECT_TRUE(fs::is_symlink(client / "Datos"));
}

TEST_F(HalfCopiesTest, AnExtractionStillRunningKeepsThem)
{
    // Another copy of the program is moving files in: a copy beside a
    // target may be the one it writes right now.
    const fs::path staging = client / ".kestrova-unzip-00000007";
    fs::create_directories(staging / "new");
    kestrova::updater::StagingLock running;
    ASSERT_TRUE(running.acquire(staging / "lock"));
    kestrova::updater::ZipExtractor().cleanLeftovers(client);
    for (const fs::path& copy : halfCopies())
        EXPECT_TRUE(present(copy)) << copy;

    // Once it is gone (killed: the system let go), the next start clears them.
    running.release();
    kestrova::updater::ZipExtractor().cleanLeftovers(client);
    EXPECT_FALSE(present(staging));
    for (const fs::path& copy : halfCopies())
        EXPECT_FALSE(present(copy)) << copy;
}

} // namespace
