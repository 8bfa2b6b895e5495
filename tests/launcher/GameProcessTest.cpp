/*
 * Starts a real child process and checks what it received. A small recorder program is copied into
 * a scratch folder under the game's name and started through the launcher's own function. It
 * reports its path, working folder and arguments in a file named by an environment variable, and
 * the test waits for that file and compares it line by line. The variable must be set before the
 * start, because the child takes its environment from the test process. A second test covers a
 * program that does not exist.
 */
#include "GameProcess.h"
#include "GameCommandLine.h"
#include "Utf8Path.h"

#include "ScratchFolder.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace kestrova::launcher;

namespace {

#ifdef _WIN32
const char* const recorderName = "game_start_recorder.exe";
#else
const char* const recorderName = "game_start_recorder";
#endif

// The recorder renames its record into place whole, so once it exists it is complete.
std::vector<std::string> waitForRecord(const fs::path& file)
{
    // Checks every 50 ms for up to 10 s. A timeout is recorded as a failure and the function goes
    // on to return no lines, which then stops the caller at its line count.
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return fs::exists(file); }, std::chrono::seconds(10),
                                             std::chrono::milliseconds(50)))
        << "the game did not write " << file << " within 10 s";
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    // getline drops the newline, and the one ending the file adds no empty entry.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void setRecordFile(const fs::path& file)
{
    const std::string value = kestrova::utf8FromPath(file);
#ifdef _WIN32
    _putenv_s("GAME_START_RECORD", value.c_str());
#else
    setenv("GAME_START_RECORD", value.c_str(), 1);
#endif
}

// The player's client folder may hold blanks and letters outside ASCII; the
// game must still be the program in that folder, with the run string's
// arguments, working in that folder.
TEST(GameProcess, StartsTheGameFromAFolderWithBlanksAndAccents)
{
    // The recorder is looked up in the current folder, so the test has to be run from where that
    // program was built.
    const fs::path recorder = fs::current_path() / recorderName;
    ASSERT_TRUE(fs::exists(recorder)) << recorder;
    ScratchFolder scratch;
    const fs::path& base = scratch.path();
    const fs::path folder =
        base / kestrova::pathFromUtf8("Mis Juegos") / kestrova::pathFromUtf8("Canci\xC3\xB3n");
    fs::create_directories(folder);
    fs::copy_file(recorder, folder / "Juego.exe");
    // Kept outside the game's folder, in its parent's parent.
    const fs::path record = base / "record.txt";
    setRecordFile(record);

    const std::string applicationFolder = kestrova::utf8FromPath(folder);
    const GameCommandLine line =
        splitRunString(applicationFolder, "\\Juego.exe servidor.example 45210 \"dos palabras\" a\\\\b");
#ifndef _WIN32
    // Elsewhere the folder separator is "/", the run string's "\" is the game's own.
    GameCommandLine posixLine = line;
    // Only the program path is replaced; the arguments still come from splitting the run string.
    posixLine.program = kestrova::utf8FromPath(folder / "Juego.exe");
    const GameCommandLine& started = posixLine;
#else
    const GameCommandLine& started = line;
#endif
    std::string error;
    ASSERT_TRUE(startGameProcess(started, folder, &error)) << error;

    const auto lines = waitForRecord(record);
    // Program, working folder and four arguments make six lines. Must be an ASSERT, since the
    // lines are indexed below.
    ASSERT_EQ(lines.size(), 6u);
    // substr(8) skips "program=" and substr(4) below skips "cwd=". equivalent() asks whether both
    // paths lead to the same file, so a differently spelled path still matches.
    EXPECT_TRUE(fs::equivalent(kestrova::pathFromUtf8(lines[0].substr(8)), folder / "Juego.exe")) << lines[0];
    EXPECT_TRUE(fs::equivalent(kestrova::pathFromUtf8(lines[1].substr(4)), folder)) << lines[1];
    EXPECT_EQ(lines[2], "arg=servidor.example");
    EXPECT_EQ(lines[3], "arg=45210");
    EXPECT_EQ(lines[4], "arg=dos palabras");
    EXPECT_EQ(lines[5], "arg=a\\\\b");
}

// A failed start must give false and also fill in the error text.
TEST(GameProcess, MissingGameIsReportedNotStarted)
{
    ScratchFolder scratch;
    const fs::path& folder = scratch.path();
    std::string error;
    EXPECT_FALSE(startGameProcess({kestrova::utf8FromPath(folder / "NoExiste.exe"), {}}, folder, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
