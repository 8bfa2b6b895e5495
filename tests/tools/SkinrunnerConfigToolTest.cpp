/*
 * Runs the configuration tool as a separate process on a copy of its own program file, and checks
 * the settings it appends there. Arguments pass through `tool` and `run`, which quote them for the
 * shell and return the exit code with the combined output. The tests then read the copy back,
 * through the tool's show command, the library or the raw bytes. The fixture keeps the original
 * bytes in `m_image`, taken before the first write, as the reference for what must not change.
 */
#include "AtomicFile.h"
#include "ConfigTrailer.h"
#include "PropertyBlock.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace kestrova::launcher;

namespace {

// The exit code stays at -1 when the shell could not be started or did not end normally, so it
// cannot be mistaken for one of the tool's own codes.
struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

// Wraps one argument in single quotes, inside which the shell leaves blanks, '&', '?' and
// backslashes alone. A single quote in the text closes the quoting, is added escaped and opens it
// again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ProcessResult run(const std::vector<std::string>& args)
{
    std::string command;
    for (const auto& a : args)
        command += quoted(a) + " ";
    // Sends the error stream into the same pipe, because popen captures standard output alone and
    // the tests look for error messages in `output`.
    command += "2>&1";
    ProcessResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n = 0;
    // Appends exactly the `n` bytes read, as the buffer has no terminating zero. Reading goes on
    // to the end of the stream before pclose waits for the process.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult tool(std::vector<std::string> args)
{
    // `args` is a copy, so putting the program's path in front does not touch the caller's list.
    args.insert(args.begin(), SKINRUNNER_CONFIG_TOOL);
    return run(args);
}

class ConfigTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A real program to configure: a copy of the tool itself.
        m_exe = m_dir / "launcher copy";
        fs::copy_file(SKINRUNNER_CONFIG_TOOL, m_exe);
        m_image = *kestrova::readWholeFile(m_exe);
    }

    ScratchFolder m_scratch;
    // Must stay below `m_scratch`, from which it is initialised.
    fs::path m_dir = m_scratch.path();
    fs::path m_exe;
    std::string m_image;
};

TEST_F(ConfigTool, WriteThenShowRoundTripsAndTheProgramStillRuns)
{
    // A leading '#' marks a number, and "##hash" stands for the text "#hash". The second entry has
    // another '=' in its value, so only the first one separates name from value.
    const std::vector<std::string> pairs = {
        "lpage=http://www.example.com/noticias.html",
        "rpage=http://www.example.com/eventos.html?a=1&b=2",
        "runstring=\\Juego.exe play.example.com 45210",
        "sitioweb=http://www.example.com/",
        "foro=http://foro.example.com/canción",
        "port=#45210",
        "offset=#-12",
        "tag=##hash",
        "empty=",
    };
    std::vector<std::string> args = {"write", m_exe.string()};
    args.insert(args.end(), pairs.begin(), pairs.end());
    const ProcessResult written = tool(args);
    ASSERT_EQ(written.exitCode, 0) << written.output;

    const ProcessResult shown = tool({"show", m_exe.string()});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    std::string expected;
    for (const auto& p : pairs)
        expected += p + "\n";
    // The show command has to print the same notation in the same order, including the '#' marks
    // and the empty value, so its output could be given to write again.
    EXPECT_EQ(shown.output, expected);

    const PropertyBlock block = ReadConfigTrailer(m_exe);
    // Names are looked up regardless of case, and the number stored from "#45210" is read back as
    // the text "45210".
    EXPECT_EQ(ReadConfigValue(block, "Foro"), "http://foro.example.com/canción");
    EXPECT_EQ(ReadConfigValue(block, "RunString"), "\\Juego.exe play.example.com 45210");
    EXPECT_EQ(ReadConfigValue(block, "Port"), "45210");
    EXPECT_EQ(ReadConfigValue(block, "offset"), "-12");
    EXPECT_EQ(ReadConfigValue(block, "TAG"), "#hash");

    const std::string bytes = *kestrova::readWholeFile(m_exe);
    // The settings follow the program's bytes, so the original image must still be an unchanged
    // prefix of the file.
    EXPECT_EQ(bytes.substr(0, m_image.size()), m_image);
    EXPECT_NE(fs::status(m_exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    const ProcessResult help = run({m_exe.string(), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("Uso:"), std::string::npos);
}

TEST_F(ConfigTool, ReplacingKeepsOnlyTheNewEntriesAndTheImage)
{
    ASSERT_EQ(tool({"write", m_exe.string(), "lpage=first", "rpage=also first"}).exitCode, 0);
    ASSERT_EQ(tool({"write", m_exe.string(), "Foro=second"}).exitCode, 0);
    const auto block = buildPropertyBlock({{"foro", std::string("second")}});
    ASSERT_TRUE(block);
    // The expected file is built from the untouched image with one trailer. Equality shows that
    // the second write replaced the first trailer and did not add another behind it.
    EXPECT_EQ(*kestrova::readWholeFile(m_exe), *replaceConfigTrailer(m_image, *block));
    EXPECT_EQ(tool({"show", m_exe.string()}).output, "foro=second\n");
    EXPECT_EQ(run({m_exe.string(), "--help"}).exitCode, 0);
}

TEST_F(ConfigTool, BadArgumentsLeaveTheFileAsItWas)
{
    // Starts from a valid trailer, so a refused command that wiped or replaced the settings would
    // show up as changed bytes.
    ASSERT_EQ(tool({"write", m_exe.string(), "lpage=kept"}).exitCode, 0);
    const std::string before = *kestrova::readWholeFile(m_exe);
    // Several kinds of refusal share status 2: malformed or oversized numbers, a missing name or
    // '=', an overlong name, a missing file argument and an unknown command. In the first row a
    // good entry precedes the bad one and must not be written either.
    const std::vector<std::vector<std::string>> bad = {
        {"write", m_exe.string(), "lpage=x", "port=#12x"},
        {"write", m_exe.string(), "port=#99999999999"},
        {"write", m_exe.string(), "port=#"},
        {"write", m_exe.string(), "=value"},
        {"write", m_exe.string(), "novalue"},
        {"write", m_exe.string(), std::string(70000, 'n') + "=x"},
        {"show"},
        {"frobnicate", m_exe.string()},
    };
    for (const auto& args : bad) {
        // Shortens the label to 40 characters, so the name of 70000 letters does not flood the
        // report.
        SCOPED_TRACE(args.back().substr(0, 40));
        const ProcessResult r = tool(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_FALSE(r.output.empty());
        EXPECT_EQ(*kestrova::readWholeFile(m_exe), before);
    }
}

// A run string skinrunner could not start the game from is refused before
// anything is written, with the reason in Spanish; a good one is written, and
// a trailer without one is written with a warning.
TEST_F(ConfigTool, RunStringsTheGameCannotStartFromAreRefused)
{
    ASSERT_EQ(tool({"write", m_exe.string(), "runstring=\\Juego.exe kept"}).exitCode, 0);
    const std::string before = *kestrova::readWholeFile(m_exe);
    const struct {
        std::string entry;
        const char* said;
    } refused[] = {
        {"runstring=", "la línea de ejecución está vacía"},
        {"RunString=Juego.exe 45210", "debe empezar por \\"},
        {"runstring=\\\"Mis Juegos\\Juego.exe\"", "lleva comillas"},
        {"runstring=\\bin\\", "nombra una carpeta"},
        {"runstring=\\Juego?.exe", "ningún nombre de archivo de Windows"},
        {"runstring=\\Juego.exe \"Mi Servidor", "comillas sin cerrar"},
        {"runstring=#45210", "es un número"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.entry);
        // The valid lpage entry comes first, so unchanged bytes prove that all entries are checked
        // before the file is touched.
        const ProcessResult r = tool({"write", m_exe.string(), "lpage=x", c.entry});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.output.find("runstring rechazada: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(*kestrova::readWholeFile(m_exe), before);
    }
    const ProcessResult good = tool({"write", m_exe.string(), "runstring=\\Juego.exe \"Mi Servidor\" 45210"});
    EXPECT_EQ(good.exitCode, 0) << good.output;
    // Error output is captured too, so this exact match also shows that a good run string causes
    // no warning. Closed quotes are accepted among the arguments, though not around the program's
    // own path.
    EXPECT_EQ(good.output, "escrita 1 entrada en " + m_exe.string() + "\n");
    const ProcessResult without = tool({"write", m_exe.string(), "foro=http://foro.example.com/"});
    EXPECT_EQ(without.exitCode, 0) << without.output;
    EXPECT_NE(without.output.find("aviso: no hay runstring"), std::string::npos) << without.output;
}

TEST_F(ConfigTool, ShowReportsFilesWithoutTrailer)
{
    const ProcessResult plain = tool({"show", m_exe.string()});
    // Status 1 means the file could not serve, as opposed to 2 for wrong arguments. A fresh copy
    // has no trailer yet, so show has nothing to read.
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.output.find("no lleva una configuración legible"), std::string::npos);
    EXPECT_EQ(tool({"show", (m_dir / "absent").string()}).exitCode, 1);
    // Writing needs an existing program to append to; the check below makes sure a failed attempt
    // does not leave a new file behind.
    EXPECT_EQ(tool({"write", (m_dir / "absent").string(), "a=b"}).exitCode, 1);
    EXPECT_FALSE(fs::exists(m_dir / "absent"));
}

} // namespace
