// What the start-up cleanup does with a journal that this program did not write.
#include "FileExchange.h"
#include "ScratchFolder.h"
#include "modUnzip.h"
#include "support/FifoWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using kestrova::updater::modUnzip::CleanLeftovers;
using kestrova::updater::testing::FifoWatchdog;

namespace {

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A journal that, if carried out, would take the client's files away: their
// sources are missing from "new", so each looks placed and would be moved
// back into the staging folder, which is then removed.
const std::string kHarmfulJournal = "0\tJuego.exe\n0\tDatos\n";

// A client with a game and a map, and where a staging folder is planted in it.
struct PlantedClient {
    PlantedClient()
    {
        fs::create_directories(client / "Datos");
        fs::create_directories(staging / "new");
        writeText(client / "Juego.exe", "MZ client");
        writeText(client / "Datos" / "mapa.dat", "map");
    }

    // The client's files as they were, the planted folder kept as found.
    void expectUntouched() const
    {
        EXPECT_EQ(readText(client / "Juego.exe"), "MZ client");
        EXPECT_EQ(readText(client / "Datos" / "mapa.dat"), "map");
        EXPECT_FALSE(fs::is_symlink(client / "Datos" / "mapa.dat"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(staging / "journal")));
    }

    ScratchFolder scratch;
    const fs::path client = scratch.path() / "client";
    const fs::path staging = client / ".kestrova-unzip-00000000feedf00d";
};

TEST(PlantedJournalTest, AJournalThatIsNoPlainFileOfSaneSizeIsNeverCarriedOut)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& journal, const fs::path& scratch)> plant;
    } cases[] = {
        {"a link to a journal elsewhere",
         [](const fs::path& journal, const fs::path& scratch) {
             writeText(scratch / "elsewhere", kHarmfulJournal);
             fs::create_symlink(scratch / "elsewhere", journal);
         }},
        {"a link to an endless device",
         [](const fs::path& journal, const fs::path&) { fs::create_symlink("/dev/zero", journal); }},
        {"a FIFO",
         [](const fs::path& journal, const fs::path&) { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
        {"a journal larger than any placement writes",
         [](const fs::path& journal, const fs::path&) {
             writeText(journal, kHarmfulJournal);
             fs::resize_file(journal, (64u << 20) + 1); // sparse: costs no disk
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlantedClient planted;
        const fs::path& client = planted.client;
        const fs::path& staging = planted.staging;
        c.plant(staging / "journal", planted.scratch.path());

        {
            FifoWatchdog watchdog(staging / "journal", std::chrono::seconds(10));
            const std::vector<std::string> reported = CleanLeftovers(client);
            EXPECT_FALSE(watchdog.fired()) << "the cleanup waited on the journal";
            ASSERT_EQ(reported.size(), 1u) << "the folder set aside is not reported";
            EXPECT_NE(reported[0].find("no es un archivo normal de tamaño razonable"), std::string::npos)
                << reported[0];
        }
        // Kept as found: it may be someone's, and nothing of it was carried out.
        planted.expectUntouched();
    }
}

// A staging folder planted with a well-formed journal and links in it: the
// cleanup neither carries a client file out through a link nor pulls an
// outside file in.
TEST(PlantedJournalTest, AStagingFolderWithLinksIsNeverPlayedBack)
{
    const struct {
        const char* what;
        std::function<std::string(const fs::path& client, const fs::path& staging, const fs::path& outside)>
            plant;
    } cases[] = {
        {"a replaced file set aside as a link to an outside file",
         [](const fs::path& client, const fs::path& staging, const fs::path& outside) {
             const auto identity = kestrova::updater::fileIdentity(client / "Datos" / "mapa.dat");
             fs::create_directories(staging / "old");
             fs::create_symlink(outside / "evil.dat", staging / "old" / "1");
             return "2\t" + std::to_string(identity->device) + ":" + std::to_string(identity->inode) +
                    "\tDatos/mapa.dat\n";
         }},
        {"the staged files' folder a link to an outside folder",
         [](const fs::path&, const fs::path& staging, const fs::path& outside) {
             fs::create_directories(outside / "vacia");
             fs::create_symlink(outside / "vacia", staging / "new");
             return std::string("0\tDatos\n");
         }},
        {"a staged folder a link to an outside folder",
         [](const fs::path&, const fs::path& staging, const fs::path& outside) {
             fs::create_directories(staging / "new");
             fs::create_directories(outside / "vacia");
             fs::create_symlink(outside / "vacia", staging / "new" / "Otra");
             return std::string("0\tDatos\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlantedClient planted;
        const fs::path& client = planted.client;
        const fs::path& staging = planted.staging;
        const fs::path outside = planted.scratch.path() / "outside";
        fs::remove(staging / "new"); // as each planting makes it
        fs::create_directories(outside);
        writeText(outside / "evil.dat", "outside");
        writeText(staging / "journal", c.plant(client, staging, outside));

        const std::vector<std::string> reported = CleanLeftovers(client);
        ASSERT_EQ(reported.size(), 1u) << "the folder set aside is not reported";
        EXPECT_NE(reported[0].find("contiene enlaces"), std::string::npos) << reported[0];
        planted.expectUntouched();
        EXPECT_EQ(readText(outside / "evil.dat"), "outside");
        EXPECT_FALSE(fs::exists(outside / "vacia" / "Datos")) << "a client folder was carried outside";
    }
}

// A staging folder that another account planted in a client folder both can
// write (its files owned by that account): well formed, with the identities
// of the client's own files read off the disk, it would take them away. The
// program only plays back what its own account wrote.
TEST(PlantedJournalTest, AStagingFolderAnotherAccountWroteIsNeverPlayedBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing files to another account needs root";
    constexpr uid_t kNobody = 65534;
    const struct {
        const char* what;
        std::function<void(const fs::path& staging)> handOver; // what the other account wrote
    } cases[] = {
        {"the whole folder",
         [](const fs::path& staging) {
             for (const auto& entry : fs::recursive_directory_iterator(staging))
                 ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
             ASSERT_EQ(::lchown(staging.c_str(), kNobody, kNobody), 0);
         }},
        {"only its journal",
         [](const fs::path& staging) {
             ASSERT_EQ(::lchown((staging / "journal").c_str(), kNobody, kNobody), 0);
         }},
        {"only a file set aside in it",
         [](const fs::path& staging) {
             ASSERT_EQ(::lchown((staging / "old" / "2").c_str(), kNobody, kNobody), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlantedClient planted;
        const fs::path& client = planted.client;
        const fs::path& staging = planted.staging;
        fs::create_directories(staging / "old");
        writeText(staging / "old" / "2", "outside");
        const auto game = kestrova::updater::fileIdentity(client / "Juego.exe");
        ASSERT_TRUE(game);
        // Juego.exe as if placed (its identity), Datos/mapa.dat placed over a file set aside.
        writeText(staging / "journal",
                  "2\t" + kestrova::updater::identityText(*game) + "\tJuego.exe\n1\tDatos/mapa.dat\n");
        c.handOver(staging);

        const std::vector<std::string> reported = CleanLeftovers(client);
        ASSERT_EQ(reported.size(), 1u) << "the folder set aside is not reported";
        EXPECT_NE(reported[0].find("otra cuenta de usuario"), std::string::npos) << reported[0];
        planted.expectUntouched();
    }
}

} // namespace
