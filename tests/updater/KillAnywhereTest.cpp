// A large patch killed at many points of its placement, on one disk and with
// the data folder on another: every next start leaves the client exactly as
// it was before the patch or exactly as the patch makes it, the version
// record with it, never a mix.

#include "ChildProcess.h"
#include "ScratchFolder.h"
#include "ZipExtractor.h"
#include "ZipFixture.h"
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace kestrova::testing;

namespace {

constexpr std::size_t kBigFile = 8u << 20;
constexpr int kKillsPerLayout = 26;
// The patch's moves: the game, the map, 40 replaced and 40 new small files,
// two new folders moved whole, then the version record.
constexpr std::size_t kMoves = 85;
// Where the kills by move land: the first moves, the middle, and the last
// ones up to the version record, placed but not yet committed.
constexpr std::size_t kKillAfterMove[] = {1, 2, 3, 10, 20, 30, 42, 43, 60, 80, 83, 84, kMoves};

// The client and its data folder as the player sees them (the hidden staging
// folders left out: the cleanup's own test says they go).
FolderSnapshot clientState(const fs::path& client, const fs::path& data)
{
    FolderSnapshot state;
    for (auto& [path, what] : snapshotFolder(client))
        if (!path.starts_with(".kestrova-unzip-"))
            state["client/" + path] = std::move(what);
    if (!data.string().starts_with(client.string())) // behind a link: the snapshot does not follow it
        for (auto& [path, what] : snapshotFolder(data))
            state["data/" + path] = std::move(what);
    return state;
}

// The paths where two states differ, for a readable failure.
std::string differences(const FolderSnapshot& a, const FolderSnapshot& b)
{
    std::string text;
    for (const auto& [path, what] : a)
        if (const auto other = b.find(path); other == b.end() || other->second != what)
            text += " " + path;
    for (const auto& [path, what] : b)
        if (!a.contains(path))
            text += " +" + path;
    return text;
}

pid_t startHelper(const fs::path& archive, const fs::path& target, std::size_t killAfter)
{
    std::string helper = KILLED_EXTRACTION_HELPER, archiveText = archive.string(),
                targetText = target.string(), killText = std::to_string(killAfter), version = "6";
    char* argv[] = {helper.data(),   archiveText.data(), targetText.data(),
                    killText.data(), version.data(),     nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, KILLED_EXTRACTION_HELPER, nullptr, nullptr, argv, environ) != 0)
        return 0;
    return pid;
}

// The client at version 5: a game, a data folder with a big map and many
// small files; the patch replaces the game, the map and every third small
// file, adds files to the data folder and two new folders.
struct Layout {
    fs::path client, data, pristineClient, pristineData, archive;

    void build(const fs::path& scratch, const fs::path& dataDisk)
    {
        pristineClient = scratch / "pristine-client";
        pristineData = scratch / "pristine-data";
        archive = scratch / "Parche6.zip";
        client = scratch / "client";
        data = dataDisk / "Datos";
        fs::create_directories(pristineClient / "INIT");
        fs::create_directories(pristineData);
        writeBytes(pristineClient / "INIT" / "Update.ini", " 5 \r\n");
        writeBytes(pristineClient / "Juego.exe", "MZ old client");
        writeBytes(pristineData / "mapa.dat", std::string(kBigFile, 'o'));
        std::vector<ZipEntrySpec> entries{zipFile("Juego.exe", "MZ new client"),
                                          zipFile("Datos/mapa.dat", std::string(kBigFile, 'n'))};
        for (int i = 0; i < 120; ++i) {
            const std::string name = "archivo" + std::to_string(i) + ".txt";
            writeBytes(pristineData / name, "old " + name);
            if (i % 3 == 0)
                entries.push_back(zipFile("Datos/" + name, "new " + name));
        }
        for (int i = 0; i < 40; ++i)
            entries.push_back(zipFile("Datos/nuevo" + std::to_string(i) + ".txt", "added"));
        entries.push_back(zipFile("Música/canción.ogg", std::string(1u << 20, 'm')));
        entries.push_back(zipFile("Datos/Mapas/nuevo.map", std::string(2u << 20, 'x')));
        writeZip(archive, entries);
    }

    void reset(bool dataBehindLink) const
    {
        fs::remove_all(client);
        fs::remove_all(data);
        fs::copy(pristineClient, client, fs::copy_options::recursive);
        fs::copy(pristineData, data, fs::copy_options::recursive);
        if (dataBehindLink)
            fs::create_directory_symlink(data, client / "Datos");
    }
};

TEST(KillAnywhereTest, EveryNextStartLeavesTheClientWholeBeforeOrAfterThePatch)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    // Both disks are small file systems of their own where they can be
    // mounted: the kills land in the placement rather than in waits for a
    // real disk to write out, and the run stays short.
    kestrova::updater::testing::SmallFileSystem clientDisk(192u << 20), otherDisk(96u << 20);
    std::mt19937 random(20261217);
    // On one disk each replaced file is swapped in where the system can, or
    // (as on Windows) renamed over once it has its set-aside name as a second one.
    for (const auto& [dataOnAnotherDisk, asOnWindows] :
         {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
        if (dataOnAnotherDisk && !otherDisk.mounted()) {
            std::printf("data folder on another disk not tried: %s\n", otherDisk.whyNot().c_str());
            continue;
        }
        const char* const layoutName = dataOnAnotherDisk
                                           ? "another disk"
                                           : (asOnWindows ? "one disk, replaced as on Windows" : "one disk");
        SCOPED_TRACE(layoutName);
        if (asOnWindows)
            ::setenv("KESTROVA_TEST_NO_SWAP", "1", 1);
        else
            ::unsetenv("KESTROVA_TEST_NO_SWAP");
        ScratchFolder scratchOnDisk;
        const fs::path scratch = clientDisk.mounted() ? clientDisk.path() : scratchOnDisk.path();
        Layout layout;
        layout.build(scratch, dataOnAnotherDisk ? otherDisk.path() : scratch / "client");
        const bool behindLink = dataOnAnotherDisk;

        // The two states a next start may leave, and how long a whole run takes.
        layout.reset(behindLink);
        const FolderSnapshot before = clientState(layout.client, layout.data);
        const auto started = std::chrono::steady_clock::now();
        const pid_t whole = startHelper(layout.archive, layout.client, SIZE_MAX);
        ASSERT_NE(whole, 0);
        const std::optional<int> wholeStatus = waitForChild(whole, std::chrono::seconds(90));
        ASSERT_TRUE(wholeStatus && WIFEXITED(*wholeStatus) && WEXITSTATUS(*wholeStatus) == 0)
            << "the patch did not apply whole";
        const auto runTime = std::chrono::steady_clock::now() - started;
        std::printf(
            "a whole run: %lld ms\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(runTime).count()));
        const FolderSnapshot after = clientState(layout.client, layout.data);
        ASSERT_EQ(readBytes(layout.client / "INIT" / "Update.ini"), " 6 \r\n");

        // Kills after given moves, then at random moments of a run.
        int killed = 0, keptBefore = 0, keptAfter = 0;
        constexpr std::size_t kByMove = std::size(kKillAfterMove);
        for (std::size_t round = 0; round < kByMove + 3 * kKillsPerLayout && killed < kKillsPerLayout;
             ++round) {
            layout.reset(behindLink);
            const bool byMove = round < kByMove;
            const std::size_t move = byMove ? kKillAfterMove[round] : SIZE_MAX;
            const pid_t pid = startHelper(layout.archive, layout.client, move);
            ASSERT_NE(pid, 0);
            if (!byMove) {
                std::uniform_int_distribution<long long> at(
                    0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
                std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
                ::kill(pid, SIGKILL);
            }
            const std::optional<int> status = waitForChild(pid, std::chrono::seconds(90));
            ASSERT_TRUE(status) << "the extraction did not end within 90 s";
            const bool wasKilled = WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
            killed += wasKilled;

            // The next start.
            kestrova::updater::ZipExtractor().cleanLeftovers(layout.client);
            const FolderSnapshot state = clientState(layout.client, layout.data);
            const std::string trace = (byMove ? "killed after move " + std::to_string(move)
                                              : std::string("killed at a random moment")) +
                                      (wasKilled ? "" : " (ended first)");
            if (byMove) {
                EXPECT_TRUE(wasKilled) << trace << ": the patch has fewer moves than the test counts";
            }
            if (state == before)
                ++keptBefore;
            else if (state == after)
                ++keptAfter;
            else
                ADD_FAILURE() << trace << ": a mix; against before:" << differences(before, state)
                              << "; against after:" << differences(after, state);
        }
        std::printf("%s: %d kills, next start before the patch %d times, after it %d times\n", layoutName,
                    killed, keptBefore, keptAfter);
        EXPECT_GE(killed, kKillsPerLayout) << "too few kills landed";
        EXPECT_GT(keptBefore, 0) << "no kill landed before the commit";
    }
    ::unsetenv("KESTROVA_TEST_NO_SWAP");
}

} // namespace
