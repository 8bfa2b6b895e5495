// CheckFaults: what a failed check tells the player in a box: a fault of the game's server, a full disk.
#pragma once

#include "DiskSpace.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrova::updater {

/// The run log, where every box sends the player (and support) for details.
std::filesystem::path runLogFile(const std::filesystem::path& clientFolder);

/// The box of an update stopped by a fault of the game's server, which
/// nothing on the player's machine mends: `what` says which ("falta la
/// actualización 12 (Parche12.zip) en el servidor"), then that it is no
/// fault of the player's computer, what to do and where the log is.
std::string serverFaultText(const std::string& what, const std::filesystem::path& clientFolder);

/// What the box of a server fault says of each kind, after "en el servidor
/// del juego: ".
std::string patchMissingOnServer(std::int16_t patch);
std::string patchArchiveDamaged(std::int16_t patch);
std::string patchSignatureRefused(std::int16_t patch, bool expired);
std::string versionSignatureRefused(bool expired);
std::string patchNotAsSigned(std::int16_t patch);

/// The red line of a patch signature refused: "… falta o no es válida; no
/// se aplicó." or, when it has expired, "… está caducada; no se aplicó.".
std::string patchSignatureLine(std::int16_t patch, bool expired);
/// The same for the version file's signature.
std::string versionSignatureLine(bool expired);

/// Whether a failed request for a patch means that the server lacks it: it
/// answered 404 or 410 (the operator raised VEREXE.txt before uploading).
bool missingOnServer(int httpStatus);

/// "Parche12.zip".
std::string archiveName(std::int16_t patch);

/// `bytes` as the player reads a size: "45,2 MB" (or "0,5 MB"), with
/// `decimalSeparator`.
std::string sizeText(std::uint64_t bytes, char decimalSeparator);

/// The box of a patch that does not fit: how much must be free, in which
/// folder's drive, and how much is; `needed` is what the patch itself takes
/// (the download's rest, or the extracted files), to which the reserve the
/// launcher always leaves free is added. `kept` tells the player that what
/// is already downloaded stays and will not be fetched again.
std::string noSpaceText(std::int16_t patch, std::uint64_t needed, const std::optional<DiskRoom>& room,
                        const std::filesystem::path& clientFolder, bool kept, char decimalSeparator);

/// The reason line under a patch refused for space once it is downloaded:
/// "Motivo: sus archivos ocupan 45,2 MB y en el disco de «…» quedan 10,1 MB
/// libres (se dejan siempre 20 MB libres)."
std::string noSpaceReason(std::uint64_t needed, const std::optional<DiskRoom>& room,
                          const std::filesystem::path& clientFolder, char decimalSeparator);

/// The warning of a failed update the operator lets the game start after.
inline const std::string kPlayAfterFailedUpdate =
    "La actualización no se completó: el juego puede iniciarse con la versión instalada, pero puede fallar.";

} // namespace kestrova::updater
