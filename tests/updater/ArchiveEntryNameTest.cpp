/*
 * Pins down which archive entry names may be unpacked into the target folder and which are
 * refused. Tables of raw names go through ArchiveEntryName::check, which either accepts a name and
 * gives a cleaned relative path, or refuses it with a Spanish reason. The refusals cover paths
 * that leave the target, names that Windows cannot hold, and files the program keeps for itself.
 * The last test covers windowsCollisionKey, which gives names differing only in letter case the
 * same key. Nothing touches the disk, so the cases do not depend on each other or on their order.
 */
#include "ArchiveEntryName.h"

#include <gtest/gtest.h>

#include <string>

using kestrova::updater::ArchiveEntryName;
using kestrova::updater::windowsCollisionKey;

namespace {

// A raw name, the path expected from it with forward slashes and no trailing one, and whether the
// name stands for a folder.
struct AcceptedCase {
    std::string raw;
    std::string relativePath;
    bool namesFolder;
};

TEST(ArchiveEntryNameTest, AcceptsNamesInsideTheTargetWithEitherSeparator)
{
    // Backslashes count as separators, and empty and "." segments vanish, so "./Data/./x.txt"
    // becomes "Data/x.txt". A trailing separator marks a folder, and a name made only of dots and
    // separators like ".\.\" gives an empty path, the target itself. The rest are near misses:
    // "..a" is not "..", only the digits 1 to 9 and their superscripts ¹ ² ³ make COM and LPT
    // reserved, and CONIN is reserved only with its "$".
    const AcceptedCase cases[] = {
        {"file.bmp", "file.bmp", false},
        {"Data\\Local\\file.bmp", "Data/Local/file.bmp", false},
        {"Data/Local/file.bmp", "Data/Local/file.bmp", false},
        {"Data\\Local\\", "Data/Local", true},
        {"Data/", "Data", true},
        {"./Data/./x.txt", "Data/x.txt", false},
        {"Data//x.txt", "Data/x.txt", false},
        {"mixed\\sep/x.txt", "mixed/sep/x.txt", false},
        {"..a/b..c/.hidden", "..a/b..c/.hidden", false},
        {"Canción ñandú.txt", "Canción ñandú.txt", false},
        {"CONSOLE.txt", "CONSOLE.txt", false},
        {"COM0", "COM0", false},
        {"LPT0.txt", "LPT0.txt", false},
        {"COM10", "COM10", false},
        {"COM\xc2\xb9x", "COM\xc2\xb9x", false},
        {"LPT\xc2\xbd", "LPT\xc2\xbd", false}, // ½ is no digit
        {"CONIN", "CONIN", false},
        {"CONOUT$$", "CONOUT$$", false},
        {"a b/c d.txt", "a b/c d.txt", false},
        {"./", "", true},
        {".", "", true},
        {".\\.\\", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto verdict = ArchiveEntryName::check(c.raw);
        EXPECT_TRUE(verdict.accepted) << verdict.refusal;
        EXPECT_EQ(verdict.relativePath, c.relativePath);
        EXPECT_EQ(verdict.namesFolder, c.namesFolder);
        // An accepted name carries no reason, so the two fields cannot contradict each other.
        EXPECT_TRUE(verdict.refusal.empty());
    }
}

// A raw name and the complete reason expected. The text is compared in full, so changing a message
// means changing it here as well.
struct RefusedCase {
    std::string raw;
    std::string refusal;
};

TEST(ArchiveEntryNameTest, RefusesNamesThatLeaveTheTargetOrWindowsCannotHold)
{
    const std::string upwards = "ruta que sube de carpeta con «..»";
    // Many names break several rules, so the table also fixes which reason wins. "\\?\C:\x" is a
    // network path and not a drive letter or a forbidden "?", "c:x" is a drive letter and not a
    // name with ":", and "..." ends in a dot but does not climb. A ".." segment is refused
    // wherever it stands, even in "a/../b", which would stay inside. Reserved device names count
    // in any letter case, in any folder and with any extension, even with a space before the dot,
    // as in "aux .txt".
    const RefusedCase cases[] = {
        {"", "nombre vacío"},
        {"\\\\", "ruta de red (UNC)"},
        {"../x", upwards},
        {"..", upwards},
        {"a/../../x", upwards},
        {"a/../b", upwards},
        {"..\\x", upwards},
        {"sub/..\\..\\x", upwards},
        {"Data\\..", upwards},
        {"/etc/passwd", "ruta absoluta"},
        {"\\Windows\\win.ini", "ruta absoluta"},
        {"//host/share/x", "ruta de red (UNC)"},
        {"\\\\host\\share\\x", "ruta de red (UNC)"},
        {"\\\\?\\C:\\x", "ruta de red (UNC)"},
        {"C:\\x", "ruta con letra de unidad"},
        {"c:x", "ruta con letra de unidad"},
        {"C:/x", "ruta con letra de unidad"},
        {"file.txt:stream", "nombre con «:»"},
        {"a\nb", "nombre con caracteres de control"},
        {std::string("a\0b", 3), "nombre con caracteres de control"},
        {"tab\there", "nombre con caracteres de control"},
        {"del\x7f", "nombre con caracteres de control"},
        {"c1\xc2\x85", "nombre con caracteres de control"},
        {"bad\xff", "nombre con codificación no válida"},
        {"overlong\xc0\xaf", "nombre con codificación no válida"},
        {"cut\xc3", "nombre con codificación no válida"},
        {"surrogate\xed\xa0\x80", "nombre con codificación no válida"},
        {"what?.txt", "nombre con un carácter no permitido en Windows"},
        {"a*b", "nombre con un carácter no permitido en Windows"},
        {"x|y", "nombre con un carácter no permitido en Windows"},
        {"Data/file.", "nombre que termina en punto o en espacio"},
        {"Data /file", "nombre que termina en punto o en espacio"},
        {"...", "nombre que termina en punto o en espacio"},
        {"CON", "nombre reservado de Windows"},
        {"Data/nul.txt", "nombre reservado de Windows"},
        {"com1", "nombre reservado de Windows"},
        {"LPT9.log", "nombre reservado de Windows"},
        {"aux .txt", "nombre reservado de Windows"},
        {"COM\xc2\xb9", "nombre reservado de Windows"},      // COM¹
        {"com\xc2\xb2.log", "nombre reservado de Windows"},  // com².log
        {"Data/COM\xc2\xb3", "nombre reservado de Windows"}, // COM³
        {"LPT\xc2\xb9.txt", "nombre reservado de Windows"},  // LPT¹.txt
        {"lpt\xc2\xb2", "nombre reservado de Windows"},      // lpt²
        {"LPT\xc2\xb3 .dat", "nombre reservado de Windows"}, // LPT³ .dat
        {"CONIN$", "nombre reservado de Windows"},
        {"conout$", "nombre reservado de Windows"},
        {"Data/CONIN$.txt", "nombre reservado de Windows"},
        {"CONOUT$.tar.gz", "nombre reservado de Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto verdict = ArchiveEntryName::check(c.raw);
        EXPECT_FALSE(verdict.accepted);
        EXPECT_EQ(verdict.refusal, c.refusal);
        // A refused name yields no path, so a caller that overlooked the verdict would not be
        // handed the one it refused.
        EXPECT_TRUE(verdict.relativePath.empty());
    }
}

// What the program keeps for itself, in any letter case and with either separator.
TEST(ArchiveEntryNameTest, RefusesTheProgramsOwnFilesAndLeavesTheirNeighbours)
{
    const std::string own = "nombre reservado para los archivos del propio programa";
    // The unzip prefix is refused in any folder, whereas the INIT names count only when INIT is at
    // the top. The rules apply to the cleaned path, so "./Datos\.Kestrova-Unzip-copia-x/y" does
    // not get around them.
    const char* const refused[] = {
        ".kestrova-unzip-0123456789abcdef/journal",
        ".KESTROVA-UNZIP-x/new/Juego.exe",
        ".kestrova-unzip-",
        "Datos/.kestrova-unzip-copia-mapa.dat",
        "./Datos\\.Kestrova-Unzip-copia-x/y",
        "INIT/Update.ini",
        "init\\UPDATE.INI",
        "INIT/patchwarden.log",
        "INIT/PatchWarden.log.1",
        "INIT/patchwarden.log.2",
        "init/PATCHWARDEN.LOG.4",
        "INIT/Parche7.zip.part",
        "init/parche12.ZIP.RESUME",
    };
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        const auto verdict = ArchiveEntryName::check(name);
        EXPECT_FALSE(verdict.accepted);
        EXPECT_EQ(verdict.refusal, own);
    }
    // Each of these sits just beside a rule: the prefix without its leading dot or in the middle
    // of a name, INIT below another folder, an added ".bak", a Parche name without a number or
    // without ".part", and log number 5, where 4 is still refused.
    const char* const accepted[] = {
        "kestrova-unzip-x/journal", "Datos/x.kestrova-unzip-y",
        "INIT/Config.ini",          "INIT/GRAFICOS/main.bmp",
        "Datos/INIT/Update.ini",    "INIT/Update.ini.bak",
        "INIT/Parche.zip.part",     "INIT/Parche7.zip",
        "INIT/patchwarden.log.5",   "Update.ini",
    };
    for (const char* name : accepted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ArchiveEntryName::check(name).accepted) << ArchiveEntryName::check(name).refusal;
    }
}

TEST(ArchiveEntryNameTest, CollisionKeyIgnoresLetterCaseAsWindowsDoes)
{
    EXPECT_EQ(windowsCollisionKey("Data/File.BMP"), windowsCollisionKey("DATA/file.bmp"));
    // Accented letters have to fold as well, which takes more than an ASCII conversion: ñ is
    // U+00F1 and Ñ is U+00D1, both two bytes in UTF-8.
    EXPECT_EQ(windowsCollisionKey("Canción/Ñandú"), windowsCollisionKey("CANCIÓN/ñANDÚ"));
    EXPECT_NE(windowsCollisionKey("Data/a.bmp"), windowsCollisionKey("Data/b.bmp"));
    // The division sign has no capital; it must not collide with the letter beside it.
    EXPECT_NE(windowsCollisionKey("\xc3\xb7"), windowsCollisionKey("\xc3\x97"));
}

} // namespace
