/*
 * Table tests for turning a configured run string into a program path and an argument list, and
 * for the way back into a Windows command line. Splitting and quoting are tested as inverses:
 * whatever the quoting function produces must split into the same arguments. The refusal tests use
 * the same quoting rules to decide whether a run string leaves a quote open. The functions under
 * test work on plain strings, so no program is started and no file has to exist.
 */
#include "GameCommandLine.h"

#include <gtest/gtest.h>

using namespace kestrova::launcher;
using Args = std::vector<std::string>;

// Folder and run string are joined as they are, and only the run string is split, so blanks in the
// folder stay in the program path. "D:\" followed by "\g.exe" keeps both backslashes. Runs of
// blanks and tabs count as one separator, and a quoted empty string is still an argument.
TEST(GameCommandLine, SplitsTheRunStringBehindTheApplicationFolder)
{
    const struct {
        std::string folder;
        std::string runString;
        GameCommandLine expected;
    } cases[] = {
        {"C:\\Juegos\\Mi Juego",
         "\\Kestrova.exe kestrova.test 45210",
         {"C:\\Juegos\\Mi Juego\\Kestrova.exe", {"kestrova.test", "45210"}}},
        {"C:\\Juegos\\Mi Juego", "\\Kestrova.exe", {"C:\\Juegos\\Mi Juego\\Kestrova.exe", {}}},
        {"C:\\Juegos", "", {"C:\\Juegos", {}}},
        {"C:", "\\g.exe   a\t\tb  ", {"C:\\g.exe", {"a", "b"}}},
        {"/opt/mi juego", "/g -x \"two words\" \"\"", {"/opt/mi juego/g", {"-x", "two words", ""}}},
        {"D:\\", "\\g.exe\t-w", {"D:\\\\g.exe", {"-w"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + c.runString);
        EXPECT_EQ(splitRunString(c.folder, c.runString), c.expected);
    }
}

// Backslashes are special only in front of a quote. There each pair yields one backslash, and an
// odd one left over makes the quote literal: two before a quote give one backslash and open or
// close quoting, three give one backslash and a literal quote. Elsewhere they stay as written, so
// a\\b keeps both. Inside quotes a doubled quote stands for one, and an unclosed quote runs to the
// end of the text.
TEST(GameCommandLine, SplitsArgumentsByWindowsRules)
{
    const struct {
        std::string text;
        Args expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b c", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"a\\b", {"a\\b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"x\"\"y\"", {"x\"y"}},
        {"\"\"", {""}},
        {"\"open", {"open"}},
        {"C:\\ruta\\ D:\\", {"C:\\ruta\\", "D:\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitWindowsArguments(c.text), c.expected);
    }
}

// "ends in space\" is the delicate entry: the blanks force quotes around it, so its last backslash
// must be doubled or it would escape the closing quote and swallow the next argument.
TEST(GameCommandLine, QuotedArgumentsSplitBackUnchanged)
{
    const Args tricky = {
        "plain",  "",   "two words", "tab\there", "q\"uote", "ends\\", "ends in space\\", "\\\\server\\share",
        "a\\\"b", "\"", "\\",        "ñandú €"};
    // A blank follows each argument, the last one included. Trailing blanks add no argument, so
    // the lists still match in length.
    std::string line;
    for (const auto& a : tricky)
        line += quoteWindowsArgument(a) + " ";
    EXPECT_EQ(splitWindowsArguments(line), tricky);
}

// The program is quoted even without blanks in it, while arguments get quotes only when they need
// them, as "a b" and the empty string do.
TEST(GameCommandLine, WindowsCommandLineQuotesTheProgram)
{
    EXPECT_EQ(buildWindowsCommandLine("C:\\Mis Juegos\\Kestrova.exe", {"kestrova.test", "45210"}),
              "\"C:\\Mis Juegos\\Kestrova.exe\" kestrova.test 45210");
    EXPECT_EQ(buildWindowsCommandLine("C:\\g.exe", {"a b", ""}), "\"C:\\g.exe\" \"a b\" \"\"");
    EXPECT_EQ(buildWindowsCommandLine("C:\\g.exe", {}), "\"C:\\g.exe\"");
}

// What skinrunner-config refuses to write and skinrunner reports: run strings
// with which the game can never start, each with the reason the operator reads.
TEST(GameCommandLine, RunStringsTheGameCannotStartFromAreRefusedSayingWhy)
{
    // Order matters for blanks: a string of nothing but blanks counts as empty, while one blank
    // before a valid path breaks the rule about the leading backslash. In the control character
    // case the escape \x01 ends before the g, which is no hexadecimal digit.
    const struct {
        const char* runString;
        const char* reason; ///< a piece of the refusal; nullptr when accepted
    } cases[] = {
        {"\\Juego.exe play.example.com 45210", nullptr},
        {"\\Juego.exe", nullptr},
        {"\\bin\\Juego.exe -ventana", nullptr},
        {"/Juego.exe", nullptr},
        {"\\..\\Otro\\Juego.exe", nullptr},
        {"\\Juego.exe \"Mi Servidor\" 45210", nullptr},
        {"\\Juego.exe \"dice \"\"hola\"\"\"", nullptr},
        {"\\Juego.exe a\\\"b", nullptr}, // an escaped quote opens nothing
        {"\\Canción.exe ñandú", nullptr},
        {"", "está vacía"},
        {"   \t", "está vacía"},
        {"Juego.exe 45210", "debe empezar por \\"},
        {" \\Juego.exe", "debe empezar por \\"},
        {"C:\\Juegos\\Juego.exe", "debe empezar por \\"},
        {"\\", "nombra una carpeta"},
        {"\\bin\\ 45210", "nombra una carpeta"},
        {"\\bin\\..", "nombra una carpeta"},
        {"\\.", "nombra una carpeta"},
        {"\\\"Mis Juegos\\Juego.exe\"", "lleva comillas"},
        {"\\Juego\".exe", "lleva comillas"},
        {"\\Jue?go.exe", "ningún nombre"},
        {"\\Juego.exe:flujo", "ningún nombre"},
        {"\\Jue*go.exe", "ningún nombre"},
        {"\\Jue|go.exe", "ningún nombre"},
        {"\\Jue\x01go.exe", "ningún nombre"},
        {"\\Juego.exe \"Mi Servidor 45210", "sin cerrar"},
        {"\\Juego.exe \"a\" \"", "sin cerrar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runString);
        // An empty result means accepted. Otherwise only a fragment is searched for, so the
        // wording around it may change without breaking the test.
        const std::string problem = runStringProblem(c.runString);
        if (!c.reason)
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
}

TEST(GameCommandLine, SplittingSaysWhetherAQuoteWasLeftOpen)
{
    const struct {
        const char* text;
        bool open;
    } cases[] = {
        {"", false},        {"a b", false},    {"\"a b\"", false}, {"\"a b", true},    {"\"x\"\"y\"", false},
        {"\"x\"\"y", true}, {"a\\\"b", false}, {"a\\\\\"b", true}, {"\"a\" \"", true}, {"\"\" \"\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected value, so the case fails if the function leaves
        // the flag unwritten.
        bool open = !c.open;
        const auto split = splitWindowsArguments(c.text, open);
        EXPECT_EQ(open, c.open);
        // The overload without the flag must split in the same way, open quote or not.
        EXPECT_EQ(split, splitWindowsArguments(c.text));
    }
}
