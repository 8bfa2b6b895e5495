#include "RunLog.h"

#include "AtomicFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

TEST(RunLogTest, EachRunKeepsItsLinesWithTheirTimeAndTheRunBefore)
{
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "patchwarden.log";
    const auto when = std::chrono::system_clock::now();
    for (const char* run : {"primera", "segunda", "tercera"}) {
        RunLog log(file);
        ASSERT_TRUE(log.open());
        log.write(std::string("Conectando con servidor... ") + run, when);
        log.write("Motivo: el servidor respondió 404.", when);
    }
    const std::string stamp = logTimestamp(when);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamp;
    EXPECT_EQ(kestrova::readWholeFile(file), stamp + " Conectando con servidor... tercera\r\n" + stamp +
                                                 " Motivo: el servidor respondió 404.\r\n");
    EXPECT_NE(kestrova::readWholeFile(scratch.path() / "patchwarden.log.1").value_or("").find("segunda"),
              std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"patchwarden.log", "patchwarden.log.1"}))
        << "no third run kept";
}

TEST(RunLogTest, ARunawayRunStopsAtItsLimit)
{
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "patchwarden.log";
    RunLog log(file, 4096);
    ASSERT_TRUE(log.open());
    for (int i = 0; i < 1000; ++i)
        log.write("Error en la conexión, descarga abortada. " + std::to_string(i),
                  std::chrono::system_clock::now());
    const std::string text = kestrova::readWholeFile(file).value_or("");
    EXPECT_LE(text.size(), 4096u + 64u);
    EXPECT_TRUE(text.ends_with(" (registro recortado)\r\n")) << text.substr(text.size() - 60);
    EXPECT_NE(text.find("abortada. 0\r\n"), std::string::npos) << "the first lines stay";
}

TEST(RunLogTest, AFolderThatCannotBeWrittenOnlyMeansNoFile)
{
    ScratchFolder scratch;
    RunLog log(scratch.path() / "no-existe" / "patchwarden.log");
    EXPECT_FALSE(log.open());
    log.write("Conectando con servidor...", std::chrono::system_clock::now());
    EXPECT_FALSE(fs::exists(scratch.path() / "no-existe"));
}

} // namespace
