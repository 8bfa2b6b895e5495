// What is known of a complete archive before a byte of it is written: its end, its directory, its local
// headers.
#pragma once

#include "ExtractionFailure.h"
#include "ZipDirectory.h"
#include "ZipEndRecord.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater {

/// The checks of a complete archive that need no reader of the library:
/// the end record, the central directory, every local header against it,
/// the compression methods, the room on the disk. Refused here: a cut or
/// damaged end, a directory that counts otherwise than its end, a local
/// header that names another entry or gives it another CRC-32 or size, a
/// method the library cannot decode, declared sizes that do not fit above
/// the disk's reserve.
class ArchiveCheck {
public:
    explicit ArchiveCheck(const std::filesystem::path& archive) : m_archive(archive) {}

    /// Reads the end record and the whole directory, counted as the end says.
    bool readDirectory(ExtractionFailure& failure);

    /// Every local header against its directory entry, every method, and the
    /// declared sizes (less `alreadyWritten`) against the room in `stagingFolder`.
    /// Needs readDirectory(); may run beside a reader of the same archive.
    bool checkEntries(const std::filesystem::path& stagingFolder, std::uint64_t alreadyWritten,
                      ExtractionFailure& failure);

    const ZipEndRecord& end() const { return *m_end; }
    /// The directory's entries in the order of their local headers, as the reader meets them.
    const std::vector<ZipDirectoryEntry>& listed() const { return m_listed; }
    /// Whether a reader started at any entry's local header reads that entry
    /// as the directory lists it (zipEntryReadsAlone). Known once
    /// checkEntries() is done.
    bool entriesReadAlone() const { return m_entriesReadAlone; }

    /// The name in UTF-8 of the `index`-th entry of listed(), as the reader
    /// meets them: what its directory record means (zipEntryName), UTF-8
    /// as it stands, any other in the OEM code page, never refused for its
    /// bytes. The library's name is never asked for: under a locale that
    /// cannot hold it (the bare "C" locale) it has none. Nothing when a
    /// UTF-8 name is no valid UTF-8, or past the directory's end.
    std::optional<std::string> nameOf(std::size_t index) const;

    /// The archive's file name, as failures name it.
    std::string archiveName() const;

private:
    const std::filesystem::path m_archive;
    std::optional<ZipEndRecord> m_end;
    std::vector<ZipDirectoryEntry> m_directory; // in the directory's own order
    std::vector<ZipDirectoryEntry> m_listed;    // in the order of the local headers
    bool m_entriesReadAlone = true;
};

/// What the entry's directory record names it, in UTF-8 (zipEntryName: UTF-8
/// as it stands, any other in the OEM code page); nothing when a UTF-8 name
/// is no valid UTF-8. ArchiveCheck::nameOf, and whatever else reads one
/// entry of an archive by its directory.
std::optional<std::string> decodedName(const ZipDirectoryEntry& entry);

/// An entry's name as quoted to the player: control bytes shown as '?'.
std::string printableName(std::string_view raw);

} // namespace kestrova::updater
