// Which files written while a patch downloaded the complete archive's directory confirms.
#pragma once

#include "ExtractionPlan.h"
#include "ZipDirectory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrova::updater {

/// What the early staging wrote of one file entry.
struct StreamedFile {
    std::string storedName;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

/// An entry the early staging took, in the order of the local headers;
/// for a folder, `written` holds only the name.
struct StreamedEntry {
    PlannedEntry planned;
    StreamedFile written;
};

/// Whether what the early staging took is the whole archive: every entry the
/// directory lists (in local-header order) is the one it took, under the same
/// plain name, of the same kind, a file with the same size and CRC-32.
bool takesTheWholeArchive(const std::vector<ZipDirectoryEntry>& listed,
                          const std::vector<StreamedEntry>& taken);

/// Whether the early staging wrote `file` whole: by its path, under the same
/// stored name, with the size and CRC-32 the directory lists for it.
bool confirmsEarlyFile(const std::map<std::string, StreamedFile>& written, const PlannedFile& file,
                       const std::vector<ZipDirectoryEntry>& listed);

} // namespace kestrova::updater
