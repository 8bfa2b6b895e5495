/*
 * Exercises the run log on real files in a scratch folder: opening it moves the logs of earlier
 * runs one number back, and writing adds time-stamped lines up to a size limit. A run is modelled
 * as one RunLog object that is constructed, opened and written to. Temporary RunLog objects that
 * are never opened serve only to ask runFile() for a path, which moves nothing. The tests also
 * cover which old runs are dropped, which file names count as run logs, and a folder that is
 * missing.
 */
#include "RunLog.h"

#include "AtomicFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

TEST(RunLogTest, EachRunKeepsItsLinesWithTheirTimeAndTheFourRunsBefore)
{
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "patchwarden.log";
    const auto when = std::chrono::system_clock::now();
    const std::vector<std::string> runs{"primera", "segunda", "tercera", "cuarta",
                                        "quinta",  "sexta",   "séptima"};
    for (const std::string& run : runs) {
        // Scoped to one pass, so each run's object is gone before the next one opens the same path
        // and shifts the files.
        RunLog log(file);
        ASSERT_TRUE(log.open());
        log.write("Conectando con servidor... " + run, when);
        log.write("Motivo: el servidor respondió 404.", when);
    }
    const std::string stamp = logTimestamp(when);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamp;
    // Compares the whole file, so it also proves that the newest log holds nothing of earlier runs
    // and that lines end in CR LF.
    EXPECT_EQ(kestrova::readWholeFile(file), stamp + " Conectando con servidor... séptima\r\n" + stamp +
                                                 " Motivo: el servidor respondió 404.\r\n");
    // The newest run first, each one place further back.
    for (int age = 1; age < RunLog::kKeptRuns; ++age) {
        SCOPED_TRACE(age);
        // With seven runs, age 1 gives index 5, "sexta", and age 4 gives index 2, "tercera". The
        // first two runs have dropped out.
        const std::string run = runs[runs.size() - 1 - static_cast<std::size_t>(age)];
        EXPECT_NE(kestrova::readWholeFile(RunLog(file).runFile(age)).value_or("").find(run),
                  std::string::npos);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"patchwarden.log", "patchwarden.log.1", "patchwarden.log.2",
                                               "patchwarden.log.3", "patchwarden.log.4"}))
        << "no sixth run kept";
}

TEST(RunLogTest, OlderRunsGoWhileAllTogetherCouldPassTheTotal)
{
    // Runs written by a larger limit (or by hand) are not kept past the
    // total: the newest ones stay, the older ones go.
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "patchwarden.log";
    const std::string big(400 * 1024, 'x');
    // Ages 0 to 3 are planted, and open() shifts them to 1 to 4 before the total decides which may
    // stay.
    for (int age = 0; age < 4; ++age)
        ASSERT_TRUE(kestrova::writeFileAtomically(RunLog(file).runFile(age), big));
    RunLog log(file);
    ASSERT_TRUE(log.open());
    // The new run counts with the full size it may still grow to, not with its present one. Two
    // old runs of 400 KiB fit beside it, a third does not.
    std::uintmax_t total = RunLog::kDefaultLimit;
    for (int age = 1; age < RunLog::kKeptRuns; ++age)
        if (fs::exists(log.runFile(age)))
            total += fs::file_size(log.runFile(age));
    EXPECT_LE(total, RunLog::kTotalLimit);
    EXPECT_TRUE(fs::exists(log.runFile(1))) << "the run just before stays";
    EXPECT_TRUE(fs::exists(log.runFile(2)));
    EXPECT_FALSE(fs::exists(log.runFile(3)));
    EXPECT_FALSE(fs::exists(log.runFile(4)));
}

// Letter case is ignored, the number must be from 1 to 4, and the whole name has to match, so
// neither a prefix nor a bare trailing dot passes.
TEST(RunLogTest, OnlyItsOwnNamesAreTheRunLogs)
{
    for (const char* name : {"patchwarden.log", "PATCHWARDEN.LOG.1", "patchwarden.log.4"})
        EXPECT_TRUE(isRunLogName(name)) << name;
    for (const char* name : {"patchwarden.log.5", "patchwarden.log.0", "patchwarden.log.12",
                             "patchwarden.txt", "patchwarden.log.", "xpatchwarden.log"})
        EXPECT_FALSE(isRunLogName(name)) << name;
}

TEST(RunLogTest, ARunawayRunStopsAtItsLimit)
{
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "patchwarden.log";
    RunLog log(file, 4096);
    ASSERT_TRUE(log.open());
    // Each line takes about 65 bytes with its time stamp, so the limit is reached after some sixty
    // of the thousand writes.
    for (int i = 0; i < 1000; ++i)
        log.write("Error en la conexión, descarga abortada. " + std::to_string(i),
                  std::chrono::system_clock::now());
    const std::string text = kestrova::readWholeFile(file).value_or("");
    // The 64 bytes on top leave room for the closing note, which may land past the limit.
    EXPECT_LE(text.size(), 4096u + 64u);
    EXPECT_TRUE(text.ends_with(" (registro recortado)\r\n")) << text.substr(text.size() - 60);
    // The blank before the 0 and the line end after it make this match the very first message
    // only, not number 10 or 20.
    EXPECT_NE(text.find("abortada. 0\r\n"), std::string::npos) << "the first lines stay";
}

TEST(RunLogTest, AFolderThatCannotBeWrittenOnlyMeansNoFile)
{
    ScratchFolder scratch;
    RunLog log(scratch.path() / "no-existe" / "patchwarden.log");
    EXPECT_FALSE(log.open());
    // Writing after a failed open() must do no harm, and must not create the missing folder
    // either.
    log.write("Conectando con servidor...", std::chrono::system_clock::now());
    EXPECT_FALSE(fs::exists(scratch.path() / "no-existe"));
}

} // namespace
