// CheckFaults: what a failed check tells the player in a box: a fault of the game's server, a full disk.
#include "CheckFaults.h"

#include "DownloadProgress.h"
#include "ExtractionFailure.h"
#include "Utf8Path.h"

#include <cmath>

namespace kestrova::updater {

namespace fs = std::filesystem;

fs::path runLogFile(const fs::path& clientFolder)
{
    return clientFolder / "INIT" / "patchwarden.log";
}

// `what` is a fragment without capital or full stop: it lands after a colon, and the full stop is
// added here. The functions below that name a server fault return such fragments.
std::string serverFaultText(const std::string& what, const fs::path& clientFolder)
{
    return "No se pudo actualizar el juego por un problema en el servidor del juego: " + what +
           ".\n\nNo es un fallo de su equipo y no tiene que cambiar nada en él. Inténtelo de nuevo más "
           "tarde o avise al equipo del juego.\n\nLos detalles están en el registro:\n" +
           utf8FromPath(runLogFile(clientFolder).make_preferred());
}

std::string archiveName(std::int16_t patch)
{
    return "Parche" + std::to_string(patch) + ".zip";
}

std::string patchMissingOnServer(std::int16_t patch)
{
    return "falta la actualización " + std::to_string(patch) + " (" + archiveName(patch) + ")";
}

std::string patchArchiveDamaged(std::int16_t patch)
{
    return "el archivo de la actualización " + std::to_string(patch) + " (" + archiveName(patch) +
           ") está dañado o no es un archivo zip";
}

// Both endings carry their own leading space, since the number before them has none. Patch 12
// expired gives "la firma de la actualización 12 está caducada".
std::string patchSignatureRefused(std::int16_t patch, bool expired)
{
    return "la firma de la actualización " + std::to_string(patch) +
           (expired ? " está caducada" : " falta o no es válida");
}

std::string versionSignatureRefused(bool expired)
{
    return std::string("la firma de la versión del servidor (VEREXE.txt) ") +
           (expired ? "está caducada" : "falta o no es válida");
}

std::string patchNotAsSigned(std::int16_t patch)
{
    return "el archivo de la actualización " + std::to_string(patch) + " (" + archiveName(patch) +
           ") no coincide con su firma";
}

// Unlike patchSignatureRefused, this is a whole sentence with its own capital and full stop, so it
// must not be passed to serverFaultText.
std::string patchSignatureLine(std::int16_t patch, bool expired)
{
    return "La firma de la actualización " + std::to_string(patch) +
           (expired ? " está caducada" : " falta o no es válida") + "; no se aplicó.";
}

std::string versionSignatureLine(bool expired)
{
    return expired ? "La firma de la versión del servidor está caducada."
                   : "La firma de la versión del servidor falta o no es válida.";
}

// Any other status, such as 500, gives false and so does not count as a missing patch.
bool missingOnServer(int httpStatus)
{
    return httpStatus == 404 || httpStatus == 410;
}

// Works in tenths of a megabyte of 1,000,000 bytes: 45,110,000 bytes are 451.1 tenths, raised to
// 452, so 45.2 is formatted. Zero stays zero, while a single byte already counts as 0.1.
std::string sizeText(std::uint64_t bytes, char decimalSeparator)
{
    // Megabytes as the size label counts them, a tenth at most: a size the
    // player must free is rounded up, never shown as less than it is.
    const double tenths = std::ceil(static_cast<double>(bytes) / 100000.0);
    return formatMegabytes(tenths / 10.0, decimalSeparator) + " MB";
}

namespace {

// Copies the path first, because make_preferred changes it in place and the caller's is const.
std::string folderOf(const fs::path& clientFolder)
{
    return quoted(utf8FromPath(fs::path(clientFolder).make_preferred()));
}

} // namespace

std::string noSpaceText(std::int16_t patch, std::uint64_t needed, const std::optional<DiskRoom>& room,
                        const fs::path& clientFolder, bool kept, char decimalSeparator)
{
    std::string text = "No hay espacio suficiente en el disco para la actualización " +
                       std::to_string(patch) + " (" + archiveName(patch) + ").\n\n";
    // When the room could not be determined, the reserve counts as 0 and the line with the free
    // space is left out below, so the box names only what the patch takes.
    const std::uint64_t reserve = room ? room->reserve : 0;
    // The two are added as bytes and rounded once. With 45,110,000 needed and a reserve of
    // 20,010,000, the sum 65,120,000 shows as 65.2, where rounding each would give 45.2 + 20.1 =
    // 65.3.
    text += "Necesita " + sizeText(needed + reserve, decimalSeparator) +
            " libres en el disco de la carpeta del cliente:\n" + folderOf(clientFolder);
    if (room)
        text += "\nAhora hay " + sizeText(room->available, decimalSeparator) + " libres.";
    text += "\n\nLibere espacio en ese disco y vuelva a abrir el lanzador.";
    if (kept)
        text += " Lo ya descargado se conserva: no se descargará otra vez.";
    return text;
}

// Here `needed` is shown without the reserve, which gets its own figure at the end of the line;
// noSpaceText shows the two as one sum. Both take the same `needed`, so a caller must not add the
// reserve itself.
std::string noSpaceReason(std::uint64_t needed, const std::optional<DiskRoom>& room,
                          const fs::path& clientFolder, char decimalSeparator)
{
    std::string text = "Motivo: sus archivos ocupan " + sizeText(needed, decimalSeparator) +
                       " y en el disco de " + folderOf(clientFolder);
    // Without a known room there are no figures to quote, so the sentence ends early.
    if (!room)
        return text + " no caben.";
    return text + " quedan " + sizeText(room->available, decimalSeparator) + " libres (se dejan siempre " +
           sizeText(room->reserve, decimalSeparator) + " libres).";
}

} // namespace kestrova::updater
