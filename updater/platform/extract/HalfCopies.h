// HalfCopies: what a cross-disk move killed in the middle left beside its target.
#pragma once

#include <cstddef>
#include <filesystem>

namespace kestrova::updater {

/// Removes every half copy (`.kestrova-unzip-copia-<name>`, see copyBeside)
/// in `clientFolder` and the folders below it, followed through links to
/// folders as the extraction writes through them. Only when no staging folder
/// is left in the client: an extraction still running, or one whose undoing
/// failed, may own one. A half copy that is a link is removed as a link.
/// No archive may write such a name, so whatever bears it is the program's.
/// Returns how many were removed.
std::size_t removeHalfCopies(const std::filesystem::path& clientFolder);

} // namespace kestrova::updater
