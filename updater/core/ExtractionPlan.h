// What an archive's entries become in the client: the name rules, the kind of each entry, the plan.
#pragma once

#include "ZipDirectory.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// One entry of the archive as it will stand in the client.
struct PlannedEntry {
    std::string relativePath; ///< '/'-separated, checked
    bool isFolder = false;
};

/// A file entry whose data is to be written.
struct PlannedFile {
    std::uint64_t index = 0; ///< place in the directory (local-header order), from 0
    std::string storedName;  ///< the reader's name for it, to be met again
    std::string relativePath;
    std::int64_t declared = -1; ///< the uncompressed size it declares; -1 when it declares none
    /// Where its local header starts, when the plan comes from the directory;
    /// then also what the directory lists of its data.
    std::optional<std::uint64_t> localHeaderOffset;
    std::uint16_t method = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t crc32 = 0;
};

/// The entries of an archive in order, and the files among them to write.
struct ExtractionPlan {
    std::vector<PlannedEntry> entries;
    std::vector<PlannedFile> files;

    /// The plan straight from a directory (its entries in the order of their
    /// local headers), when every entry is listed plainly (see
    /// plainlyListedAsFolder) under a name the checks accept and the names
    /// can all stand side by side. Nothing otherwise: the reader then
    /// decides, entry by entry, and words what it refuses.
    static std::optional<ExtractionPlan> fromDirectory(const std::vector<ZipDirectoryEntry>& listed);
};

/// Decides, entry by entry, whether the names of an archive can all live side
/// by side in one Windows folder: no name twice (letter case and separator
/// aside), no file where another entry needs a folder.
class NameTable {
public:
    /// False, with the Spanish reason in `conflict`, when `entry` cannot join the others.
    bool add(const PlannedEntry& entry, std::string& conflict);

private:
    enum class Kind { File, Folder };
    std::map<std::string, Kind> m_kinds;
    std::string m_lastFolder; // with its trailing '/'; empty at the top
};

/// Printable ASCII only: read the same whatever the archive says of its names' encoding.
bool plainName(std::string_view name);

/// Whether the directory makes an entry a folder, as the reading library
/// reads its system and attributes; nothing for a kind other than file or folder.
std::optional<bool> listedAsFolder(const ZipDirectoryEntry& listed);

/// Whether the i-th entry of `listed` (in local-header order) is a folder,
/// when it is listed plainly: a printable ASCII name without backslashes
/// and without a Unicode Path field, not encrypted, at a local header of its
/// own, a file or a folder. Nothing otherwise.
std::optional<bool> plainlyListedAsFolder(const std::vector<ZipDirectoryEntry>& listed, std::size_t i);

/// Where each run of files starts, given the files' declared sizes in
/// order: up to 64 files, a run closing once it holds 1 MiB of data, so that
/// the workers take a few neighbours at a time (one folder's files, mostly)
/// and a large file ends the run it is in.
std::vector<std::size_t> runsOf(const std::vector<std::int64_t>& declaredSizes);

} // namespace kestrova::updater
