/*
 * Compares what was unpacked during the download with the archive's directory, either entry by
 * entry for the whole archive or for one planned file found by its path.
 */
#include "EarlyStagingMatch.h"

namespace kestrova::updater {

bool takesTheWholeArchive(const std::vector<ZipDirectoryEntry>& listed,
                          const std::vector<StreamedEntry>& taken)
{
    if (taken.size() != listed.size())
        return false;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const StreamedEntry& entry = taken[i];
        // An empty answer from plainlyListedAsFolder never equals a filled optional, so an entry
        // without a plain kind fails as well.
        if (listed[i].name != entry.written.storedName ||
            plainlyListedAsFolder(listed, i) != std::optional<bool>(entry.planned.isFolder))
            return false;
        if (!entry.planned.isFolder &&
            (listed[i].uncompressedSize != entry.written.size || listed[i].crc32 != entry.written.crc))
            return false;
    }
    return true;
}

bool confirmsEarlyFile(const std::map<std::string, StreamedFile>& written, const PlannedFile& file,
                       const std::vector<ZipDirectoryEntry>& listed)
{
    const auto found = written.find(file.relativePath);
    // The index is checked before listed is read with it.
    return found != written.end() && file.index < listed.size() &&
           found->second.storedName == file.storedName &&
           found->second.size == listed[file.index].uncompressedSize &&
           found->second.crc == listed[file.index].crc32;
}

} // namespace kestrova::updater
