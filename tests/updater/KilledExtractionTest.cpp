// An extraction killed between its renames, then the next start: the client
// folder is put back byte for byte and the hidden staging folder removed.

#include "ChildProcess.h"
#include "FileExchange.h"
#include "Recovery.h"
#include "RenameJournal.h"
#include "ScratchFolder.h"
#include "StagingLock.h"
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
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace kestrova::testing;

namespace {

std::vector<std::string> stagingFolders(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".kestrova-unzip-"))
            names.push_back(entry.path().filename().string());
    return names;
}

/// Starts the helper; 0 when it could not be started.
pid_t startHelper(const fs::path& archive, const fs::path& target, std::size_t killAfter)
{
    std::string helper = KILLED_EXTRACTION_HELPER, archiveText = archive.string(),
                targetText = target.string(), killText = std::to_string(killAfter);
    char* argv[] = {helper.data(), archiveText.data(), targetText.data(), killText.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, KILLED_EXTRACTION_HELPER, nullptr, nullptr, argv, environ) != 0)
        return 0;
    return pid;
}

/// Runs the helper and waits (at most 60 s) for it to end; returns the
/// signal that ended it, or -1 for a normal exit or a timeout.
int runHelper(const fs::path& archive, const fs::path& target, std::size_t killAfter)
{
    const pid_t pid = startHelper(archive, target, killAfter);
    if (pid == 0)
        return -1;
    const std::optional<int> status = waitForChild(pid, std::chrono::seconds(60));
    if (!status) {
        ADD_FAILURE() << "the extraction did not end within 60 s";
        return -1;
    }
    return WIFSIGNALED(*status) ? WTERMSIG(*status) : -1;
}

class KilledExtractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C.UTF-8"); // as the program runs, for the non-ASCII names
        fs::create_directories(client / "Data");
        writeBytes(client / "Juego.exe", "MZ old client");
        writeBytes(client / "Data" / "old.txt", "old data");
        writeBytes(client / "Data" / "keep.txt", "untouched");
        // Five renames: Juego.exe and Data/old.txt replace files, the folders
        // Música and Nuevo move in whole, Data/nuevo.txt joins an existing folder.
        writeZip(archive, {zipFile("Juego.exe", "MZ new client"), zipFile("Data/old.txt", "new data"),
                           zipFile("Música/canción.ogg", "ogg"), zipFile("Data/nuevo.txt", "added"),
                           zipFile("Nuevo/a/b.txt", "deep")});
    }

    // The client as the player sees it, without the hidden staging folders.
    FolderSnapshot clientFiles() const
    {
        FolderSnapshot files = snapshotFolder(client);
        std::erase_if(files, [](const auto& item) { return item.first.starts_with(".kestrova-unzip-"); });
        return files;
    }

    ScratchFolder temp;
    fs::path client = temp.path() / "client";
    fs::path archive = temp.path() / "Parche6.zip";
};

/// While it lives, the helper replaces files as on Windows: renamed over
/// the old file once that has its set-aside name as a second one, never
/// swapped.
class ReplacedAsOnWindows {
public:
    ReplacedAsOnWindows() { ::setenv("KESTROVA_TEST_NO_SWAP", "1", 1); }
    ~ReplacedAsOnWindows() { ::unsetenv("KESTROVA_TEST_NO_SWAP"); }
    ReplacedAsOnWindows(const ReplacedAsOnWindows&) = delete;
    ReplacedAsOnWindows& operator=(const ReplacedAsOnWindows&) = delete;
};

TEST_F(KilledExtractionTest, NextStartPutsTheClientBackAfterAKillBetweenMoves)
{
    const FolderSnapshot before = snapshotFolder(client);
    for (const bool asOnWindows : {false, true}) {
        std::optional<ReplacedAsOnWindows> ways;
        if (asOnWindows)
            ways.emplace();
        for (std::size_t killAfter = 1; killAfter <= 5; ++killAfter) {
            SCOPED_TRACE(
                std::string(asOnWindows ? "replaced as on Windows" : "swapped where the system can") +
                ", killed after move " + std::to_string(killAfter));
            ASSERT_EQ(runHelper(archive, client, killAfter), SIGKILL);
            ASSERT_EQ(stagingFolders(client).size(), 1u) << "the kill left no staging folder to clean";
            EXPECT_NE(snapshotFolder(client), before); // the client is half patched

            kestrova::updater::ZipExtractor().cleanLeftovers(client);
            EXPECT_TRUE(stagingFolders(client).empty());
            EXPECT_EQ(snapshotFolder(client), before);
        }
    }
    // The archive still applies whole afterwards.
    std::string description;
    ASSERT_TRUE(kestrova::updater::ZipExtractor().Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / "Data" / "nuevo.txt"), "added");
    EXPECT_TRUE(stagingFolders(client).empty());
}

// The undo run again after it ran once (as when the next start is itself cut
// short, or a failure's undo is followed by the start-up cleanup): a file
// swapped in is put back the first time, and left alone the second, not
// taken for a placed file and moved back into the staging folder.
TEST_F(KilledExtractionTest, PlayingTheJournalBackTwiceLeavesTheRestoredFilesInPlace)
{
    std::error_code error;
    writeBytes(temp.path() / "a", "a");
    writeBytes(temp.path() / "b", "b");
    if (!kestrova::updater::exchangeFiles(temp.path() / "a", temp.path() / "b", error))
        GTEST_SKIP() << "no swap in one step here: " << error.message();

    const FolderSnapshot before = snapshotFolder(client);
    // Moves 1 and 2 replace Juego.exe and Data/old.txt.
    const struct {
        std::size_t killAfter;
        std::vector<std::pair<std::string, std::string>> swapped; // path, the client's file
    } cases[] = {
        {1, {{"Juego.exe", "MZ old client"}}},
        {2, {{"Juego.exe", "MZ old client"}, {"Data/old.txt", "old data"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("killed after move " + std::to_string(c.killAfter));
        ASSERT_EQ(runHelper(archive, client, c.killAfter), SIGKILL);
        const std::vector<std::string> folders = stagingFolders(client);
        ASSERT_EQ(folders.size(), 1u) << "the kill left no staging folder to undo";
        const fs::path staging = client / folders.front();
        // Each replacing move was a swap: the client's file waits at the staged one's place.
        for (std::size_t n = 1; n <= c.swapped.size(); ++n) {
            const auto& [path, old] = c.swapped[n - 1];
            ASSERT_EQ(readBytes(staging / "new" / path), old) << path << " was not swapped in";
            ASSERT_FALSE(fs::exists(staging / "old" / std::to_string(n))) << path << " was set aside";
        }
        ASSERT_NE(clientFiles(), before);

        const auto moves = kestrova::updater::parseJournal(readBytes(staging / "journal"));
        ASSERT_TRUE(moves) << "the journal of a killed extraction is unreadable";
        for (const char* run : {"first undo", "second undo"}) {
            SCOPED_TRACE(run);
            EXPECT_EQ(kestrova::updater::playBack(client, staging, *moves), kestrova::updater::NotRestored{});
            EXPECT_EQ(clientFiles(), before);
        }

        kestrova::updater::recoverLeftovers(client);
        EXPECT_TRUE(stagingFolders(client).empty());
        EXPECT_EQ(snapshotFolder(client), before);
    }
}

// Killed inside a move that renames the new file over the old one: after
// the old file was given its set-aside name as a second one, before the
// rename. The client's file is still the old one; the next start leaves it
// and takes the second name away with the staging folder.
TEST_F(KilledExtractionTest, AKillBetweenTheSecondNameAndTheRenameLeavesTheOldFile)
{
    const ReplacedAsOnWindows ways;
    const FolderSnapshot before = snapshotFolder(client);
    // Move 1 replaces Juego.exe, move 2 Data/old.txt: cut inside move 2.
    ASSERT_EQ(runHelper(archive, client, 1), SIGKILL);
    const std::vector<std::string> folders = stagingFolders(client);
    ASSERT_EQ(folders.size(), 1u) << "the kill left no staging folder";
    const fs::path staging = client / folders.front();
    fs::create_hard_link(client / "Data" / "old.txt", staging / "old" / "2");

    kestrova::updater::ZipExtractor().cleanLeftovers(client);
    EXPECT_TRUE(stagingFolders(client).empty());
    EXPECT_EQ(snapshotFolder(client), before);
    EXPECT_EQ(fs::hard_link_count(client / "Data" / "old.txt"), 1u);
}

TEST_F(KilledExtractionTest, LeftoversWithoutAJournalOrWithAForeignOneAreHandledSafely)
{
    const FolderSnapshot before = snapshotFolder(client);
    // Killed while still writing the new files: nothing moved, nothing to undo.
    fs::create_directories(client / ".kestrova-unzip-00000001" / "new" / "Data");
    writeBytes(client / ".kestrova-unzip-00000001" / "new" / "Data" / "old.txt", "half written");
    // A journal this program never wrote: its folder may hold someone's files, so it stays.
    fs::create_directories(client / ".kestrova-unzip-00000002" / "old");
    writeBytes(client / ".kestrova-unzip-00000002" / "journal", "1\t../../etc/passwd\n");
    writeBytes(client / ".kestrova-unzip-00000002" / "old" / "1", "only copy");

    kestrova::updater::ZipExtractor().cleanLeftovers(client);
    EXPECT_EQ(stagingFolders(client), std::vector<std::string>{".kestrova-unzip-00000002"});
    FolderSnapshot after = snapshotFolder(client);
    std::erase_if(after, [](const auto& item) { return item.first.starts_with(".kestrova-unzip-00000002"); });
    FolderSnapshot expected = before;
    std::erase_if(expected, [](const auto& item) { return item.first.starts_with(".kestrova-unzip-"); });
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readBytes(client / ".kestrova-unzip-00000002" / "old" / "1"), "only copy");
}

TEST_F(KilledExtractionTest, AnExtractionStillRunningInAnotherCopyIsLeftAlone)
{
    // A second launcher starting while the first one extracts: the journal
    // is there, but the folder is in use, and undoing it would mix both.
    const fs::path staging = client / ".kestrova-unzip-00000003";
    fs::create_directories(staging / "old");
    fs::create_directories(staging / "new");
    writeBytes(staging / "journal", "1\tJuego.exe\n");
    writeBytes(staging / "old" / "1", "MZ old client");
    writeBytes(client / "Juego.exe", "MZ new client");
    kestrova::updater::StagingLock running;
    ASSERT_TRUE(running.acquire(staging / "lock"));
    const FolderSnapshot during = snapshotFolder(client);

    kestrova::updater::ZipExtractor().cleanLeftovers(client);
    EXPECT_EQ(snapshotFolder(client), during);

    // Once that copy is gone (killed: the system let go), the next start undoes it.
    running.release();
    kestrova::updater::ZipExtractor().cleanLeftovers(client);
    EXPECT_TRUE(stagingFolders(client).empty());
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ old client");
}

// A staging folder kept once (its undo could not finish) and played back
// late: since then the patch was applied again, and the client holds that
// placement's files. The late undo takes none of them out and puts no old
// file back over them, whether its moves were renames on one disk or copies
// onto a data folder on another disk.
TEST(LateJournalTest, AJournalPlayedBackAfterThePatchWasAppliedAgainChangesNothing)
{
    kestrova::updater::testing::SmallFileSystem disk(16u << 20);
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const bool dataOnAnotherDisk : {false, true}) {
        if (dataOnAnotherDisk && !disk.mounted()) {
            std::printf("data folder on another disk not tried: %s\n", disk.whyNot().c_str());
            continue;
        }
        // Moves: 1 Juego.exe and 2 Data/old.txt replace files, 3 Data/nuevo.txt joins Data;
        // each replaced file swapped where the system can, or as on Windows.
        for (const auto& [killAfter, asOnWindows] :
             {std::pair{2u, false}, std::pair{3u, false}, std::pair{2u, true}, std::pair{3u, true}}) {
            SCOPED_TRACE(std::string(dataOnAnotherDisk ? "data on another disk" : "one disk") +
                         (asOnWindows ? ", replaced as on Windows" : "") + ", killed after move " +
                         std::to_string(killAfter));
            std::optional<ReplacedAsOnWindows> ways;
            if (asOnWindows)
                ways.emplace();
            ScratchFolder temp;
            const fs::path client = temp.path() / "client";
            const fs::path data = dataOnAnotherDisk ? disk.path() / "Data" : client / "Data";
            fs::remove_all(data);
            fs::create_directories(client);
            fs::create_directories(data);
            if (dataOnAnotherDisk)
                fs::create_directory_symlink(data, client / "Data");
            writeBytes(client / "Juego.exe", "MZ old client");
            writeBytes(data / "old.txt", "old data");
            const fs::path archive = temp.path() / "Parche6.zip";
            writeZip(archive, {zipFile("Juego.exe", "MZ new client"), zipFile("Data/old.txt", "new data"),
                               zipFile("Data/nuevo.txt", "added")});

            ASSERT_EQ(runHelper(archive, client, killAfter), SIGKILL);
            const std::vector<std::string> folders = stagingFolders(client);
            ASSERT_EQ(folders.size(), 1u) << "the kill left no staging folder";
            // The folder as a start that could not undo it would have kept it.
            const fs::path kept = temp.path() / "kept";
            fs::copy(client / folders.front(), kept,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);

            kestrova::updater::ZipExtractor extractor;
            EXPECT_EQ(extractor.cleanLeftovers(client), std::vector<std::string>{});
            EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ old client");
            std::string description;
            ASSERT_TRUE(extractor.Descomprimir(archive, client, description)) << description;

            fs::rename(kept, client / folders.front());
            EXPECT_EQ(extractor.cleanLeftovers(client), std::vector<std::string>{});
            EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new client");
            EXPECT_EQ(readBytes(data / "old.txt"), "new data");
            EXPECT_EQ(readBytes(data / "nuevo.txt"), "added");
            EXPECT_TRUE(stagingFolders(client).empty());
        }
    }
}

// A data folder on another disk behind a link: a replaced file there is set
// aside onto the client's disk, then the new one copied across; a new file is
// copied across. A kill in the middle of a copy leaves half a copy beside the
// target; the next start puts the client back whole and clears it, and a
// patch applied again stays applied.
TEST(KilledCrossDiskCopyTest, NextStartPutsTheClientBackWhateverPointTheCopyReached)
{
    // Large enough for a kill to land inside the copy, small enough for a
    // sanitizer build to extract it eight times within the test's deadline.
    constexpr std::size_t kSize = 32u << 20;
    kestrova::updater::testing::SmallFileSystem disk(128u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    std::setlocale(LC_ALL, "C.UTF-8");
    ScratchFolder temp;
    const fs::path client = temp.path() / "client";
    const fs::path data = disk.path() / "Datos";
    fs::create_directories(client);
    fs::create_directories(data);
    fs::create_directory_symlink(data, client / "Datos");
    const std::string oldMap(kSize, 'o'), newBytes(kSize, 'n');

    const struct {
        const char* what;
        const char* name;
        bool existed;
    } files[] = {{"a replaced file", "mapa.dat", true}, {"a new file", "nuevo.dat", false}};
    for (const auto& file : files) {
        const fs::path archive = temp.path() / (std::string("Parche-") + file.name + ".zip");
        writeZip(archive, {zipFile(std::string("Datos/") + file.name, newBytes)}, {.store = true});
        const fs::path target = data / file.name;
        const fs::path copy = data / (std::string(".kestrova-unzip-copia-") + file.name);
        std::size_t killedDuringCopy = 0;
        for (const double reached : {0.0, 0.5}) {
            SCOPED_TRACE(std::string(file.what) + ", killed with the copy at " + std::to_string(reached));
            fs::remove(target);
            if (file.existed)
                writeBytes(target, oldMap);
            const pid_t pid = startHelper(archive, client, SIZE_MAX);
            ASSERT_NE(pid, 0) << "the extraction could not be started";
            // Kill as soon as the copy beside the target holds that share.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool killed = false;
            std::optional<int> status;
            while (!killed && !status && std::chrono::steady_clock::now() < deadline) {
                std::error_code error;
                const auto size = fs::file_size(copy, error);
                if (!error && static_cast<double>(size) >= reached * kSize && size < kSize)
                    killed = ::kill(pid, SIGKILL) == 0;
                int ended = 0;
                if (!killed && ::waitpid(pid, &ended, WNOHANG) == pid)
                    status = ended; // done before that point: nothing to judge for this share
            }
            if (!status)
                status = waitForChild(pid, std::chrono::seconds(60));
            ASSERT_TRUE(status) << "the extraction did not end within 60 s";
            if (!killed || !WIFSIGNALED(*status)) {
                fs::remove(target);
                continue;
            }
            ++killedDuringCopy;

            kestrova::updater::ZipExtractor().cleanLeftovers(client);
            if (file.existed)
                EXPECT_EQ(readBytes(target), oldMap) << "the replaced file is not back whole";
            else
                EXPECT_FALSE(fs::exists(target)) << "the new file stands half patched";
            EXPECT_TRUE(stagingFolders(client).empty()) << "the next start kept a staging folder";
            EXPECT_FALSE(fs::exists(copy)) << "half a copy stays beside the target";

            // Applied again, and a start after it: the new file stays.
            std::string description;
            ASSERT_TRUE(kestrova::updater::ZipExtractor().Descomprimir(archive, client, description))
                << description;
            kestrova::updater::ZipExtractor().cleanLeftovers(client);
            EXPECT_EQ(readBytes(target), newBytes);
            EXPECT_FALSE(fs::exists(copy));
        }
        EXPECT_GT(killedDuringCopy, 0u) << file.what << ": no kill landed while it was copied across";
        fs::remove(target);
    }
}

} // namespace
