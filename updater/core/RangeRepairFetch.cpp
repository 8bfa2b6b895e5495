// RangeRepairFetch: a repair's files fetched by byte ranges out of the archives that wrote them.
#include "RangeRepairFetch.h"

namespace kestrova::updater {

// Sorts the entries by state: whatever did not end as Fetched goes to `missing` with its reason,
// so an entry lands in exactly one of the two lists.
RepairFetchResult repairResultOf(const EntryFetchResult& result)
{
    RepairFetchResult repair;
    for (const FetchedEntry& entry : result.entries) {
        if (entry.state == FetchedEntry::State::Fetched)
            repair.fetched.push_back(entry.path);
        else
            repair.missing.emplace_back(entry.path, entry.reason);
    }
    repair.bytesDownloaded = result.bytesDownloaded;
    repair.notes = result.logLines;
    return repair;
}

void RangeRepairFetch::fetch(const std::string& archiveUrl, const std::vector<RecordedFile>& files,
                             const std::filesystem::path& folder, const std::filesystem::path& clientFolder,
                             std::function<void(RepairFetchResult)> done)
{
    std::vector<WantedEntry> wanted;
    for (const RecordedFile& file : files)
        wanted.push_back({file.path, file.size, file.sha256});
    // One archive wrote all the files, so the first record's patch number stands for the whole
    // list; an empty list has no front() to read and gets 0.
    const int patch = files.empty() ? 0 : files.front().patch;
    // `done` moves into the callback, which turns the result into the repair's form when the fetch
    // ends.
    m_fetch.start({archiveUrl, patch, folder, clientFolder / "INIT"}, std::move(wanted),
                  [done = std::move(done)](const EntryFetchResult& result) { done(repairResultOf(result)); });
}

} // namespace kestrova::updater
