// modUnzip: patch extraction over the client folder, all or nothing (Descomprimir).
#pragma once

#include "UpdateInterfaces.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kestrova::updater::modUnzip {

/// Extracts every entry of the zip archive `archive` into `targetFolder`,
/// recreating its folders and overwriting existing files (read-only ones
/// included), all or nothing: the entries are first written to a hidden
/// staging folder inside `targetFolder` and moved into place only when every
/// one of them extracted cleanly. Refused outright: a file whose end (central
/// directory) is missing or damaged, entries leading outside the target,
/// links, devices, encrypted entries, names repeated (also by letter case or
/// separator), data that fails its check or exceeds its declared size.
///
/// Returns false with a Spanish `description` of the first failure; the
/// target folder is then as it was. Prints nothing. On success `description`
/// is empty, or names the replaced files that were in use (a running program
/// such as the launcher itself): they are in place, the old copies go at the
/// next start, and the new version takes effect when the program next starts.
bool Descomprimir(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                  std::string& description);

/// Starts writing the archive that is being downloaded into `download` into
/// a hidden staging folder of `targetFolder` as its bytes arrive (see
/// EarlyStaging). Nothing when the download or the folder cannot be opened.
std::unique_ptr<EarlyStaging> BeginEarlyStaging(const std::filesystem::path& download,
                                                const std::filesystem::path& targetFolder);

/// Descomprimir of the complete `archive`, keeping the files `early` wrote
/// that the archive's directory confirms (same name, size and CRC-32) and
/// writing the rest. Whatever goes wrong with what `early` wrote, the archive
/// is read again from the start without it: the outcome is the same as
/// without `early`. `early` has stopped reading when this returns.
bool Descomprimir(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                  std::string& description, EarlyStaging& early);

/// Descomprimir, with `early` when given, placing the program's own files
/// `extras.alongside` in the same journalled placement as the archive's
/// entries, and with `extras.recordPatch` the file record updated with the
/// size, time and SHA-256 of every file the patch places.
/// `report` also says whether a failure came from a file another program
/// holds open (with nothing placed: the same archive may apply once it is
/// closed), and after a success which program files were placed.
bool Descomprimir(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                  ApplyReport& report, EarlyStaging* early, const PatchExtras& extras);

/// Finishes what an extraction into `targetFolder` left behind when its
/// process was killed or crashed: each hidden staging folder is undone as
/// its journal says (the client's files put back) and then removed. A folder
/// that cannot be undone, or whose journal is unreadable, is kept: it may
/// hold the only copy of the client's old files; a line for the log says why.
std::vector<std::string> CleanLeftovers(const std::filesystem::path& targetFolder);

/// For tests: called after each rename that places an entry, with its number
/// (from 1). Empty by default.
void setAfterMoveObserver(std::function<void(std::size_t)> observer);

/// For tests: whether a file that replaces another may be swapped with it in
/// one step where the system can (true by default). Without, it is renamed
/// over the old file once that has a second name, as on Windows.
void setSwapAllowed(bool allowed);

/// What an early staging did for the patch it was handed with.
struct EarlyStagingReport {
    bool used = false;         ///< the archive was read with its help
    std::size_t keptFiles = 0; ///< files it wrote that were used as they were
    std::string stopReason;    ///< why it stopped reading, in a few words
};

/// Called once per Descomprimir with an early staging, saying what it did
/// (for the operator's tools and for tests). Empty by default.
void setEarlyStagingObserver(std::function<void(const EarlyStagingReport&)> observer);

} // namespace kestrova::updater::modUnzip
