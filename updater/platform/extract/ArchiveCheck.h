// What is known of a complete archive before a byte of it is written: its end, its directory, its local
// headers.
#pragma once

#include "ExtractionFailure.h"
#include "ZipDirectory.h"
#include "ZipEndRecord.h"

#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::updater {

/// The checks of a complete archive that need no reader of the library:
/// the end record, the central directory, every local header against it,
/// the compression methods, the room on the disk. Refused here: a cut or
/// damaged end, a directory that counts otherwise than its end, a local
/// header that names another entry, a method the library cannot decode,
/// declared sizes that do not fit above the disk's reserve.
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
    /// Whether each local header's CRC-32 and sizes are the directory's or
    /// left open, as the library demands of a reader going header by
    /// header. Known once checkEntries() is done.
    bool localHeadersAgree() const { return m_localHeadersAgree; }
    /// Whether a reader started at any entry's local header reads that entry
    /// as the directory lists it (zipEntryReadsAlone). Known once
    /// checkEntries() is done.
    bool entriesReadAlone() const { return m_entriesReadAlone; }

    /// The entry's name in UTF-8 as the checks judge it: a name with the
    /// UTF-8 flag or a matching Unicode Path field is UTF-8, any other is in
    /// the OEM code page, never refused for its bytes. Nothing when it
    /// cannot be read.
    std::optional<std::string> nameOf(archive_entry* entry) const;

    /// The archive's file name, as failures name it.
    std::string archiveName() const;

private:
    void rememberOemName(const std::string& stored);

    const std::filesystem::path m_archive;
    std::optional<ZipEndRecord> m_end;
    std::vector<ZipDirectoryEntry> m_directory; // in the directory's own order
    std::vector<ZipDirectoryEntry> m_listed;    // in the order of the local headers
    std::set<std::string> m_oemNames;           // stored names the directory marks as OEM code page
    bool m_localHeadersAgree = true;
    bool m_entriesReadAlone = true;
};

/// An entry's name as quoted to the player: control bytes shown as '?'.
std::string printableName(std::string_view raw);

} // namespace kestrova::updater
