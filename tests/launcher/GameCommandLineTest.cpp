#include "GameCommandLine.h"

#include <gtest/gtest.h>

using namespace kestrova::launcher;
using Args = std::vector<std::string>;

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

TEST(GameCommandLine, QuotedArgumentsSplitBackUnchanged)
{
    const Args tricky = {
        "plain",  "",   "two words", "tab\there", "q\"uote", "ends\\", "ends in space\\", "\\\\server\\share",
        "a\\\"b", "\"", "\\",        "ñandú €"};
    std::string line;
    for (const auto& a : tricky)
        line += quoteWindowsArgument(a) + " ";
    EXPECT_EQ(splitWindowsArguments(line), tricky);
}

TEST(GameCommandLine, WindowsCommandLineQuotesTheProgram)
{
    EXPECT_EQ(buildWindowsCommandLine("C:\\Mis Juegos\\Kestrova.exe", {"kestrova.test", "45210"}),
              "\"C:\\Mis Juegos\\Kestrova.exe\" kestrova.test 45210");
    EXPECT_EQ(buildWindowsCommandLine("C:\\g.exe", {"a b", ""}), "\"C:\\g.exe\" \"a b\" \"\"");
    EXPECT_EQ(buildWindowsCommandLine("C:\\g.exe", {}), "\"C:\\g.exe\"");
}
