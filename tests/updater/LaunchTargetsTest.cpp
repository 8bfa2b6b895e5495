/*
 * Table-driven checks of two decisions: which path the configured program name leads to, and which
 * configured address may be opened. Each test walks its own table and prints the row's input on a
 * mismatch, so one bad row does not hide the rest.
 */
#include "LaunchTargets.h"

#include "Utf8Path.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

TEST(LaunchTargetsTest, TheGameIsFoundInTheClientFolder)
{
    // The space and the two UTF-8 bytes of one accented letter make a lossy path conversion show
    // up as a mismatch.
    const fs::path folder = fs::temp_directory_path() / kestrova::pathFromUtf8("Mis Juegos/Canci\xC3\xB3n");
    const fs::path elsewhere = fs::temp_directory_path() / "otro" / "Juego.exe";
    // Both slash styles must give one path, a leading backslash must stay inside the folder, and a
    // full path replaces the folder.
    const struct {
        std::string nombreMain;
        fs::path expected;
    } cases[] = {
        {"Juego.exe", folder / "Juego.exe"},
        {"bin/Juego.exe", folder / "bin" / "Juego.exe"},
        {"bin\\Juego.exe", folder / "bin" / "Juego.exe"},
        {"\\Juego.exe", folder / "Juego.exe"},
        {"Text1", folder / "Text1"},
        {"", folder / ""},
        {kestrova::utf8FromPath(elsewhere), elsewhere},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gameExecutablePath(folder, c.nombreMain), c.expected) << c.nombreMain;
}

TEST(LaunchTargetsTest, OnlyWebAddressesAreOpened)
{
    // The scheme may be in capitals, but a host must follow it: an empty host, a space in the host
    // or a leading space refuses the address.
    const struct {
        const char* setting;
        bool opened;
    } cases[] = {
        {"http://www.example.com/", true},
        {"https://foro.example.com/tema?id=3#fin", true},
        {"HTTP://WWW.EXAMPLE.COM", true},
        {"http://127.0.0.1:8080", true},
        {"Text1", false},
        {"", false},
        {"www.example.com", false},
        {"http://", false},
        {"https:///ruta", false},
        {"http://mal host/", false},
        {"file:///C:/Windows/system32/calc.exe", false},
        {"javascript:alert(1)", false},
        {"C:\\Juegos\\Juego.exe", false},
        {" http://www.example.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWebAddress(c.setting), c.opened) << c.setting;
}

} // namespace
