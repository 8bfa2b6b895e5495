// What the start-up cleanup does with a journal that this program did not write.
#include "ScratchFolder.h"
#include "modUnzip.h"
#include "support/FifoWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
        ScratchFolder scratch;
        const fs::path client = scratch.path() / "client";
        const fs::path staging = client / ".kestrova-unzip-00000000feedf00d";
        fs::create_directories(client / "Datos");
        fs::create_directories(staging / "new");
        writeText(client / "Juego.exe", "MZ client");
        writeText(client / "Datos" / "mapa.dat", "map");
        c.plant(staging / "journal", scratch.path());

        {
            FifoWatchdog watchdog(staging / "journal", std::chrono::seconds(10));
            CleanLeftovers(client);
            EXPECT_FALSE(watchdog.fired()) << "the cleanup waited on the journal";
        }
        EXPECT_EQ(readText(client / "Juego.exe"), "MZ client");
        EXPECT_EQ(readText(client / "Datos" / "mapa.dat"), "map");
        // Kept as found: it may be someone's, and nothing of it was carried out.
        EXPECT_TRUE(fs::exists(fs::symlink_status(staging / "journal")));
    }
}

} // namespace
