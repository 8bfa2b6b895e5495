#pragma once

#include <filesystem>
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
/// target folder is then as it was. Prints nothing.
bool Descomprimir(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                  std::string& description);

} // namespace kestrova::updater::modUnzip
