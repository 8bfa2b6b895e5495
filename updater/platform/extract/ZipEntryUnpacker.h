// ZipEntryUnpacker: one entry of a zip archive, from its local header and its data fetched apart, decoded by
// libarchive.
#pragma once

#include "ArchiveEntryFetch.h"

namespace kestrova::updater {

/// The EntryUnpacker of ArchiveEntryFetch: libarchive's reader going header
/// by header reads the entry from its local header and its data, which need
/// not stand together (the header in memory, the data in a file of their
/// own or inside the whole archive). Names are decoded as the extraction
/// decodes them (decodedName), the entry admitted by its rules (admitEntry),
/// written by EntryWriter, and its SHA-256 read from what was written.
class ZipEntryUnpacker final : public EntryUnpacker {
public:
    std::optional<std::string> entryName(const ZipDirectoryEntry& entry) override;
    UnpackedEntry unpack(const ZipDirectoryEntry& listed, const EntryBytes& bytes,
                         const std::filesystem::path& target) override;
};

} // namespace kestrova::updater
