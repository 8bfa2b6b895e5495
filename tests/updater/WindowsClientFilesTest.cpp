// What Windows does differently from Linux to the files of a client folder,
// against real files: files held open, read-only and hidden files, names that
// differ only in letter case, long paths, and the running launcher replaced by
// its own patch.
#include "modUnzip.h"

#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::testing;
using kestrova::updater::modUnzip::CleanLeftovers;
using kestrova::updater::modUnzip::Descomprimir;
using kestrova::updater::modUnzip::setAfterMoveObserver;

namespace {

class WindowsClientFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(client / "Data");
        writeBytes(client / "Juego.exe", "MZ old client");
        writeBytes(client / "Data" / "old.txt", "old data");
    }
    void TearDown() override { setAfterMoveObserver({}); }

    std::vector<fs::path> stagingFolders() const
    {
        std::vector<fs::path> found;
        for (const auto& item : fs::directory_iterator(client)) {
            if (item.path().filename().string().starts_with(".kestrova-unzip-"))
                found.push_back(item.path());
        }
        return found;
    }

    ScratchFolder temp;
    fs::path client = temp.path() / "client";
    fs::path archive = temp.path() / "Parche5.zip";
};

DWORD attributesOf(const fs::path& path)
{
    return ::GetFileAttributesW(path.c_str());
}

// Another process (the game, an antivirus) holding a file open without
// sharing deletion: the move of that file fails, every file already moved goes
// back, and the message names the file and asks to close it and try again
// (the Restart Manager names this test's process; wine's names none); once
// it is closed the same patch applies.
TEST_F(WindowsClientFilesTest, AFileHeldOpenRollsThePatchBackAndIsNamed)
{
    const struct {
        const char* label;
        DWORD share;
    } holders[] = {
        {"read sharing only (the game)", FILE_SHARE_READ},
        {"no sharing at all", 0},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.label);
        writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile("Data/old.txt", "new data"),
                           zipFile("Nuevo/x.txt", "new folder")});
        const FolderSnapshot before = snapshotFolder(client);
        const HANDLE held = ::CreateFileW((client / "Data" / "old.txt").c_str(), GENERIC_READ, holder.share,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        kestrova::updater::ApplyReport report;
        EXPECT_FALSE(Descomprimir(archive, client, report, nullptr, {}));
        const std::string& description = report.description;
        EXPECT_TRUE(report.heldOpen) << description;
        EXPECT_TRUE(description.starts_with("«Data\\old.txt» está abierto en ")) << description;
        EXPECT_TRUE(description.ends_with(": ciérrelo y pulse Reintentar")) << description;
        ::CloseHandle(held); // the file can be read again (without sharing, not even that)
        EXPECT_EQ(snapshotFolder(client), before) << description;
        EXPECT_TRUE(stagingFolders().empty()) << description;

        ASSERT_TRUE(Descomprimir(archive, client, report, nullptr, {})) << report.description;
        EXPECT_EQ(readBytes(client / "Data" / "old.txt"), "new data");
        EXPECT_EQ(readBytes(client / "Nuevo" / "x.txt"), "new folder");
        writeBytes(client / "Juego.exe", "MZ old client");
        writeBytes(client / "Data" / "old.txt", "old data");
        fs::remove_all(client / "Nuevo");
    }
}

// Read-only, hidden and system files are replaced; the staging folder is
// hidden while it exists.
TEST_F(WindowsClientFilesTest, ReplacesReadOnlyHiddenAndSystemFilesFromAHiddenStagingFolder)
{
    const struct {
        const char* name;
        DWORD attributes;
    } files[] = {
        {"readonly.dat", FILE_ATTRIBUTE_READONLY},
        {"hidden.dat", FILE_ATTRIBUTE_HIDDEN},
        {"all.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    std::vector<ZipEntrySpec> entries;
    for (const auto& file : files) {
        writeBytes(client / "Data" / file.name, "old");
        ASSERT_TRUE(::SetFileAttributesW((client / "Data" / file.name).c_str(), file.attributes));
        entries.push_back(zipFile(std::string("Data/") + file.name, std::string("new ") + file.name));
    }
    writeZip(archive, entries);
    std::vector<DWORD> stagingAttributes;
    setAfterMoveObserver([&](std::size_t) {
        for (const auto& folder : stagingFolders())
            stagingAttributes.push_back(attributesOf(folder));
    });
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    for (const auto& file : files)
        EXPECT_EQ(readBytes(client / "Data" / file.name), std::string("new ") + file.name);
    ASSERT_EQ(stagingAttributes.size(), std::size(files));
    for (const DWORD attributes : stagingAttributes)
        EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the staging folder must be hidden";
    EXPECT_TRUE(stagingFolders().empty());
}

// Windows names are one file whatever their letter case: the patch's file
// replaces the client's, in the client's folder, and no second copy appears.
TEST_F(WindowsClientFilesTest, ANameInOtherLetterCaseReplacesTheClientsFile)
{
    fs::create_directories(client / "Datos");
    writeBytes(client / "Datos" / "mapa.dat", "old map");
    writeZip(archive, {zipFile("datos\\Mapa.dat", "new map"), zipFile("JUEGO.EXE", "MZ new")});
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / "Datos" / "mapa.dat"), "new map");
    EXPECT_EQ(readBytes(client / "juego.exe"), "MZ new");
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(client))
        names.push_back(fs::relative(item.path(), client).generic_string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ::lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
    // Data, Data/old.txt, Datos, Datos/mapa.dat, Juego.exe: one copy of each.
    ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[1], "Data/old.txt");
    EXPECT_EQ(names[2], "Datos") << "the client's folder keeps its spelling";
    EXPECT_EQ(::lstrcmpiA(names[3].c_str(), "Datos/mapa.dat"), 0) << names[3];
    EXPECT_EQ(::lstrcmpiA(names[4].c_str(), "Juego.exe"), 0) << names[4];
}

// Paths longer than the 260 characters of the old Windows limit.
TEST_F(WindowsClientFilesTest, EntriesBelowPathsLongerThan260Characters)
{
    std::string deep;
    while (deep.size() < 300)
        deep += "carpeta-con-un-nombre-largo-" + std::to_string(deep.size()) + "/";
    const std::string name = deep + "archivo.dat";
    ASSERT_GT((client.wstring() + L"\\" + fs::path(name).wstring()).size(), 260u);
    writeZip(archive, {zipFile(name, "deep"), zipFile("Juego.exe", "MZ new")});
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / fs::path(name)), "deep");
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new");
    EXPECT_TRUE(stagingFolders().empty());
}

/// A real program started from the client folder, ended on destruction.
class RunningProgram {
public:
    /// With `held`, the program holds that file open meanwhile, sharing only reading.
    RunningProgram(const fs::path& program, const fs::path& scratch, const fs::path& held = {})
        : m_ready(scratch / "ready"), m_stop(scratch / "stop")
    {
        std::wstring commandLine =
            L"\"" + program.wstring() + L"\" \"" + m_ready.wstring() + L"\" \"" + m_stop.wstring() + L"\"";
        if (!held.empty())
            commandLine += L" \"" + held.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info))
            return;
        ::CloseHandle(info.hThread);
        m_process = info.hProcess;
    }
    ~RunningProgram() { stop(); }

    DWORD process() const { return m_process ? ::GetProcessId(m_process) : 0; }

    /// Waits until the program says it runs; false after 60 seconds.
    bool waitUntilRunning() const
    {
        if (!m_process)
            return false;
        // A program that ended before saying it runs will never say so.
        kestrova::testing::waitUntil(
            [&] { return fs::exists(m_ready) || ::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0; },
            std::chrono::seconds(60), std::chrono::milliseconds(20));
        return fs::exists(m_ready);
    }

    /// Tells the program to end and waits for it, at most 30 seconds.
    bool stop()
    {
        if (!m_process)
            return true;
        writeBytes(m_stop, "stop");
        const bool ended = ::WaitForSingleObject(m_process, 30000) == WAIT_OBJECT_0;
        if (!ended)
            ::TerminateProcess(m_process, 1);
        ::CloseHandle(m_process);
        m_process = nullptr;
        return ended;
    }

private:
    fs::path m_ready;
    fs::path m_stop;
    HANDLE m_process = nullptr;
};

// A patch that carries a new launcher, applied by the running launcher: the
// running file is moved aside (Windows allows renaming it, not deleting it),
// the new one is put in place, the notice says it takes effect at the next
// start, and that start removes the old one. Nothing is undone.
TEST_F(WindowsClientFilesTest, TheRunningLauncherIsReplacedByItsOwnPatch)
{
    fs::copy_file(RUNNING_PROGRAM_HELPER, client / "patchwarden.exe");
    RunningProgram launcher(client / "patchwarden.exe", temp.path());
    ASSERT_TRUE(launcher.waitUntilRunning()) << "waited 60 s for the test program to start";
    ASSERT_FALSE(::DeleteFileW((client / "patchwarden.exe").c_str()))
        << "the running program must be locked against deletion";

    writeZip(archive, {zipFile("patchwarden.exe", "MZ new launcher"), zipFile("Data/old.txt", "new data")});
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_NE(description.find("patchwarden.exe"), std::string::npos) << description;
    EXPECT_NE(description.find("próximo inicio"), std::string::npos) << description;
    EXPECT_EQ(readBytes(client / "patchwarden.exe"), "MZ new launcher");
    EXPECT_EQ(readBytes(client / "Data" / "old.txt"), "new data");
    // The old copy waits in the staging folder, with no journal that could
    // take the patch back.
    const auto left = stagingFolders();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(fs::exists(left[0] / "journal"));

    // A start while the old launcher still runs changes nothing of the patch.
    CleanLeftovers(client);
    EXPECT_EQ(readBytes(client / "patchwarden.exe"), "MZ new launcher");
    EXPECT_EQ(readBytes(client / "Data" / "old.txt"), "new data");

    ASSERT_TRUE(launcher.stop()) << "waited 30 s for the test program to end";
    CleanLeftovers(client);
    EXPECT_TRUE(stagingFolders().empty()) << "the next start removes the old launcher";
    EXPECT_EQ(readBytes(client / "patchwarden.exe"), "MZ new launcher");
}

// The game running from the client and holding its own program open (as
// the game holds its files), while a patch replaces it: nothing of the patch
// stays, the message names the game's file and its process (the Restart
// Manager names it on Windows; under wine, whose Restart Manager names
// nobody, it is found as the process started from that file), and the
// same patch applies once the game has ended.
TEST_F(WindowsClientFilesTest, AGameHoldingItsFileIsNamedAndThePatchAppliesOnceItEnds)
{
    fs::copy_file(RUNNING_PROGRAM_HELPER, client / "Juego.exe", fs::copy_options::overwrite_existing);
    writeZip(archive, {zipFile("Data/old.txt", "new data"), zipFile("Juego.exe", "MZ new client"),
                       zipFile("Nuevo/x.txt", "new folder")});
    const FolderSnapshot before = snapshotFolder(client);
    RunningProgram game(client / "Juego.exe", temp.path(), client / "Juego.exe");
    ASSERT_TRUE(game.waitUntilRunning()) << "waited 60 s for the game to start";

    kestrova::updater::ApplyReport report;
    EXPECT_FALSE(Descomprimir(archive, client, report, nullptr, {}));
    const std::string& description = report.description;
    EXPECT_TRUE(report.heldOpen) << description;
    EXPECT_TRUE(description.starts_with("«Juego.exe» está abierto en «Juego")) << description;
    EXPECT_TRUE(description.ends_with("» (proceso " + std::to_string(game.process()) +
                                      "): ciérrelo y pulse Reintentar"))
        << description;
    EXPECT_EQ(snapshotFolder(client), before) << "nothing of the patch may stay";
    EXPECT_TRUE(stagingFolders().empty());

    ASSERT_TRUE(game.stop()) << "waited 30 s for the game to end";
    ASSERT_TRUE(Descomprimir(archive, client, report, nullptr, {})) << report.description;
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new client");
    EXPECT_EQ(readBytes(client / "Data" / "old.txt"), "new data");
    EXPECT_TRUE(stagingFolders().empty());
}

/// Runs the killed-extraction helper over `client` until it kills itself
/// after move `killAfter`; its exit code, or -1 when it did not end within 60 s.
int runKilledExtraction(const fs::path& archive, const fs::path& client, std::size_t killAfter)
{
    const fs::path helper = KILLED_EXTRACTION_HELPER;
    std::wstring commandLine = L"\"" + helper.wstring() + L"\" \"" + archive.wstring() + L"\" \"" +
                               client.wstring() + L"\" " + std::to_wstring(killAfter);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
        return -1;
    ::CloseHandle(info.hThread);
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended)
        ::TerminateProcess(info.hProcess, 1);
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

// A real process killed after each move of a patch whose files replace the
// client's in one step (renamed over, the old file first given its
// set-aside name as a second one), and killed between those two steps: the
// next start puts the client back exactly, and the patch still applies.
TEST_F(WindowsClientFilesTest, AKillAnywhereInThePlacementIsUndoneAtTheNextStart)
{
    // Moves: 1 the folder Nuevo, 2 Juego.exe, 3 Data/old.txt, 4 Data/nuevo.txt.
    writeZip(archive, {zipFile("Nuevo/x.txt", "new folder"), zipFile("Juego.exe", "MZ new client"),
                       zipFile("Data/old.txt", "new data"), zipFile("Data/nuevo.txt", "added")});
    const FolderSnapshot before = snapshotFolder(client);
    const struct {
        std::size_t killAfter;
        bool secondNameOfTheNext; // then cut between the next move's two steps
    } cases[] = {{1, false}, {2, false}, {3, false}, {4, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("killed after move " + std::to_string(c.killAfter) +
                     (c.secondNameOfTheNext ? ", the next one cut after its first step" : ""));
        ASSERT_EQ(runKilledExtraction(archive, client, c.killAfter), 9) << "the helper was not killed";
        const auto folders = stagingFolders();
        ASSERT_EQ(folders.size(), 1u) << "the kill left no staging folder";
        EXPECT_NE(snapshotFolder(client), before) << "the client is half patched";
        if (c.secondNameOfTheNext) {
            const std::size_t next = c.killAfter + 1;
            const fs::path target =
                client / (next == 2 ? fs::path("Juego.exe") : fs::path("Data") / "old.txt");
            ASSERT_TRUE(::CreateHardLinkW((folders[0] / "old" / std::to_string(next)).c_str(), target.c_str(),
                                          nullptr))
                << "no hard link here: " << ::GetLastError();
        }
        EXPECT_EQ(CleanLeftovers(client), std::vector<std::string>{});
        EXPECT_TRUE(stagingFolders().empty());
        EXPECT_EQ(snapshotFolder(client), before);
    }
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new client");
    EXPECT_EQ(readBytes(client / "Data" / "nuevo.txt"), "added");
}

} // namespace
