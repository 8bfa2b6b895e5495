// ArchiveLook: what a downloaded patch archive's end record and directory say, before it is applied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrova::updater {

/// A first look at a complete archive, from its end record and central
/// directory only: whether it is a zip archive at all, and how many bytes
/// its entries take once extracted. An archive that fails it was damaged or
/// replaced on the server (a web page, a cut upload), which no retry on the
/// player's machine mends; the extraction itself checks every entry again.
struct ArchiveLook {
    bool readable = false;           ///< a sound end record and a directory that lists every entry
    bool missing = false;            ///< no file could be opened at that path
    std::uint64_t extractedSize = 0; ///< the entries' uncompressed sizes added up (saturating)
};

/// Looks at `archive` as ArchiveLook says.
ArchiveLook lookAtArchive(const std::filesystem::path& archive);

} // namespace kestrova::updater
