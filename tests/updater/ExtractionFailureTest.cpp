// The Spanish texts players and operators read when a patch cannot be applied.
#include "ExtractionFailure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using kestrova::updater::ExtractionFailure;
using kestrova::updater::inUseText;
using kestrova::updater::notRestoredText;
using kestrova::updater::quoted;
using kestrova::updater::systemReasonText;
using Kind = ExtractionFailure::Kind;

namespace {

TEST(ExtractionFailureTest, WordsEachKindWithItsSubjectDetailAndNumbers)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    const struct {
        ExtractionFailure failure;
        std::string text;
    } cases[] = {
        // The archive as a whole.
        {{Kind::ArchiveMissing, "Parche6.zip"}, "no se encuentra el archivo «Parche6.zip»"},
        {{Kind::NotCompleteZip, "Parche6.zip"}, "«Parche6.zip» no es un archivo zip completo"},
        {{Kind::NotCompleteZip, "Parche6.zip", "Truncated ZIP file"},
         "«Parche6.zip» no es un archivo zip completo (Truncated ZIP file)"},
        {{Kind::Damaged, "Parche6.zip"}, "«Parche6.zip» está dañado"},
        {{Kind::EntryCountMismatch, "Parche6.zip", {}, 3, 2},
         "«Parche6.zip» está dañado (el final del archivo anuncia 3 entradas y el directorio tiene 2)"},
        // The room needed, in whole MB rounded up, and never 0.
        {{Kind::NoDiskSpace, "Parche6.zip", {}, 1},
         "no hay espacio suficiente en el disco para extraer «Parche6.zip» (1 MB)"},
        {{Kind::NoDiskSpace, "Parche6.zip", {}, 3 * MiB - 1},
         "no hay espacio suficiente en el disco para extraer «Parche6.zip» (3 MB)"},
        {{Kind::NoDiskSpace, "Parche6.zip", {}, 700 * MiB + 5},
         "no hay espacio suficiente en el disco para extraer «Parche6.zip» (701 MB)"},
        {{Kind::NoDiskSpace, "Parche6.zip", {}, 3 * MiB},
         "no hay espacio suficiente en el disco para extraer «Parche6.zip» (3 MB)"},
        {{Kind::NoDiskSpace, "Parche6.zip", {}, 0}, // the disk is below its reserve already
         "no hay espacio suficiente en el disco para extraer «Parche6.zip» (1 MB)"},
        {{Kind::NoDiskSpace, "Parche6.zip", {}, UINT64_MAX}, // sizes too large to add up
         "no hay espacio suficiente en el disco para extraer «Parche6.zip» (17592186044416 MB)"},
        // One entry.
        {{Kind::EntryRefused, "../x.txt", "ruta que sube de carpeta con «..»"},
         "entrada «../x.txt» rechazada: ruta que sube de carpeta con «..»"},
        {{Kind::UnsupportedMethod, "Data/a.bmp", "Deflate64"},
         "entrada «Data/a.bmp» rechazada: usa el método de compresión Deflate64, que este programa no puede "
         "leer; cree el parche con el método Deflate"},
        {{Kind::EntryDataDamaged, "Data/a.bmp", "ZIP bad CRC"},
         "entrada «Data/a.bmp»: datos dañados (ZIP bad CRC)"},
        {{Kind::EntryLongerThanSaid, "Data/a.bmp"},
         "entrada «Data/a.bmp»: contiene más datos de los que declara"},
        // The staging folder and the placement, with the system's reason when there is one.
        {{Kind::StagingNotCreated, "C:/Juego"}, "no se pudo crear la carpeta temporal en «C:/Juego»"},
        {{Kind::StagingNotCreated, "C:/Juego", "Permission denied"},
         "no se pudo crear la carpeta temporal en «C:/Juego»: Permission denied"},
        {{Kind::FileInTheWay, "C:/Juego/Data"},
         "no se puede crear la carpeta «C:/Juego/Data»: ya existe un archivo con ese nombre"},
        {{Kind::FolderInTheWay, "C:/Juego/Juego.exe"},
         "no se puede reemplazar la carpeta «C:/Juego/Juego.exe» por un archivo"},
        {{Kind::NotPlaced, "C:/Juego/Juego.exe", "Text file busy"},
         "no se pudo colocar «C:/Juego/Juego.exe»: Text file busy"},
        // A file another program holds open: the player is told what to close.
        {{Kind::HeldByProgram, "Juego.exe", "Juego", 4312},
         "«Juego.exe» está abierto en «Juego» (proceso 4312): ciérrelo y pulse Reintentar"},
        {{Kind::HeldOpen, "Data\\mapa.dat"},
         "«Data\\mapa.dat» está abierto en otro programa: ciérrelo y pulse Reintentar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.failure.text(), c.text);
        // Only a held file passes once the player has acted.
        EXPECT_EQ(c.failure.passesOnRetry(),
                  c.failure.kind == Kind::HeldByProgram || c.failure.kind == Kind::HeldOpen);
    }
}

// What an antivirus quarantines, and what the player reads when one was taken.
TEST(ExtractionFailureTest, TellsProgramFilesAndWarnsOfOneThatVanished)
{
    const struct {
        const char* path;
        bool program;
    } cases[] = {
        {"Juego.exe", true},      {"Bin/motor.DLL", true}, {"Bin/Motor.Exe", true},
        {"Data/mapa.dat", false}, {"exe", false},          {"Datos.exe/leeme.txt", false},
        {"Juego.exe.bak", false}, {"Bin/.dll", true},      {"Juego.ex", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrova::updater::isProgramFile(c.path), c.program) << c.path;
    EXPECT_EQ(kestrova::updater::vanishedProgramText("Bin\\motor.dll"),
              "«Bin\\motor.dll» fue eliminado poco después de instalarlo; probablemente lo retuvo el "
              "antivirus. Restáurelo desde la cuarentena del antivirus (y añada la carpeta del juego a sus "
              "exclusiones) antes de jugar.");
}

TEST(ExtractionFailureTest, NamesWhatCouldNotBePutBackAndWhereTheOldFilesWait)
{
    const std::string staging = "C:/Juego/.kestrova-unzip-00000001";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> targets;
        std::string text;
    } cases[] = {
        {"everything back", {}, ""},
        {"one file",
         {{"C:/Juego/Juego.exe", "Permission denied"}},
         "; no se pudo restaurar «C:/Juego/Juego.exe»: Permission denied "
         "(copia de los archivos anteriores en «C:/Juego/.kestrova-unzip-00000001»)"},
        {"two, one without a reason",
         {{"C:/Juego/Juego.exe", "Permission denied"}, {"C:/Juego/Data", ""}},
         "; no se pudo restaurar «C:/Juego/Juego.exe»: Permission denied; no se pudo restaurar "
         "«C:/Juego/Data» (copia de los archivos anteriores en «C:/Juego/.kestrova-unzip-00000001»)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(notRestoredText(c.targets, staging), c.text);
    }
    EXPECT_EQ(inUseText("Juego.exe"),
              "Se actualizó «Juego.exe», que estaba en uso: la nueva versión se usará en el próximo inicio.");
}

// A refused name of thousands of characters must not grow the player's
// message box off the screen: its start and end are kept, and no character is cut.
TEST(ExtractionFailureTest, ElidesLongNamesInTheMiddleWithoutCuttingACharacter)
{
    EXPECT_EQ(quoted("Data/a.bmp"), "«Data/a.bmp»");
    // The end kept starts inside "ñ": it then starts after it.
    const std::string name = "Datos/" + std::string(40000, 'x') + "ñ" + std::string(55, 'y') + "/fin.txt";
    const std::string shown = quoted(name);
    EXPECT_LT(shown.size(), 200u);
    EXPECT_TRUE(shown.starts_with("«Datos/xxx")) << shown;
    EXPECT_TRUE(shown.ends_with("x…" + std::string(55, 'y') + "/fin.txt»")) << shown;
    // The start kept ends inside "ñ": it then ends before it.
    const std::string accented = std::string(95, 'a') + "ñ" + std::string(200, 'b');
    EXPECT_TRUE(quoted(accented).starts_with("«" + std::string(95, 'a') + "…")) << quoted(accented);
}

TEST(ExtractionFailureTest, SaysInSpanishWhatTheSystemSaidOfTheCommonFailures)
{
    EXPECT_EQ(systemReasonText(std::make_error_code(std::errc::no_space_on_device)), "el disco está lleno");
    EXPECT_EQ(systemReasonText(std::make_error_code(std::errc::io_error)),
              "error de lectura o escritura en el disco");
    EXPECT_EQ(systemReasonText(std::make_error_code(std::errc::permission_denied)), "no hay permiso");
    // Anything rarer keeps the system's own words rather than none.
    const std::error_code rare = std::make_error_code(std::errc::protocol_error);
    EXPECT_EQ(systemReasonText(rare), rare.message());
}

} // namespace
