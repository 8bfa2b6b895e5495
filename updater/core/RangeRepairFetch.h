// RangeRepairFetch: a repair's files fetched by byte ranges out of the archives that wrote them.
#pragma once

#include "ArchiveEntryFetch.h"
#include "RepairInterfaces.h"

namespace kestrova::updater {

class RangeRepairFetch final : public RepairFetch {
public:
    RangeRepairFetch(Transfer& transfer, EntryUnpacker& unpacker) : m_fetch(transfer, unpacker) {}

    /// Decoding runs there; see ArchiveEntryFetch::setBackgroundWork.
    void setBackgroundWork(BackgroundWork* work) { m_fetch.setBackgroundWork(work); }

    void fetch(const std::string& archiveUrl, const std::vector<RecordedFile>& files,
               const std::filesystem::path& folder, const std::filesystem::path& clientFolder,
               std::function<void(RepairFetchResult)> done) override;
    void cancel() override { m_fetch.cancel(); }

private:
    ArchiveEntryFetch m_fetch;
};

/// The repair's view of what a fetch did.
RepairFetchResult repairResultOf(const EntryFetchResult& result);

} // namespace kestrova::updater
