// ClientFilesOnDisk: the full check of the recorded files, and the staging and placement of repairs.
#include "ClientFilesOnDisk.h"

#include "FileDigest.h"
#include "Placement.h"
#include "RecordStaging.h"
#include "StagingFolder.h"
#include "Utf8Path.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace kestrova::updater {

namespace fs = std::filesystem;

namespace {

// Repaired files are written into a staging folder like a patch's, and
// placed under the same journal: a killed process is undone at the next
// start like a killed update.
class StagedRepair final : public RepairStaging {
public:
    explicit StagedRepair(const fs::path& client) : m_client(client) {}

    bool create(ExtractionFailure& failure) { return m_staging.create(m_client, failure); }

    fs::path folder() const override { return m_staging.newFiles(); }

    bool place(const std::vector<std::string>& files, std::string& description) override
    {
        ExtractionFailure failure;
        std::vector<PlannedEntry> plan;
        RecordRead read = readFileRecord(m_client);
        for (const std::string& file : files) {
            plan.push_back({file, false});
            const RecordedFile* recorded = read.record.find(file);
            const fs::path staged = folder() / pathFromUtf8(file);
            std::error_code error;
            const auto time = fs::last_write_time(staged, error);
            if (!recorded || error) {
                description = ExtractionFailure{ExtractionFailure::Kind::EntryNotWritten, file}.text();
                return false;
            }
            RecordedFile updated = *recorded;
            updated.modified = recordedTime(time);
            read.record.put(std::move(updated));
        }
        if (!stageRecordText(read.record, m_staging, plan, failure)) {
            description = failure.text();
            return false;
        }
        Placement placement(m_client, m_staging);
        if (!placement.place(plan, failure) || !placement.commit(failure)) {
            description = failure.text();
            placement.undo(description);
            return false;
        }
        placement.discardReplaced();
        return true;
    }

private:
    const fs::path m_client;
    StagingFolder m_staging;
};

} // namespace

std::vector<DamagedFile> ClientFilesOnDisk::fullCheck(const fs::path& folder, const FileRecord& record,
                                                      const CheckProgress& progress)
{
    std::vector<DamagedFile> damaged = quickCheck(record, folder);
    const auto isDamaged = [&damaged](const RecordedFile& file) {
        return std::any_of(damaged.begin(), damaged.end(),
                           [&file](const DamagedFile& d) { return d.recorded.path == file.path; });
    };
    std::uint64_t total = 0;
    for (const RecordedFile& file : record.files())
        total += file.size;
    std::uint64_t done = 0;
    bool stopped = false;
    for (const RecordedFile& file : record.files()) {
        if (isDamaged(file)) {
            done += file.size;
            continue;
        }
        const std::uint64_t before = done;
        const auto digest = sha256OfFile(folder / pathFromUtf8(file.path), [&](std::uint64_t read) {
            stopped = progress && !progress(before + read, total);
            return !stopped;
        });
        if (stopped)
            break;
        done = before + file.size;
        if (!digest || *digest != file.sha256)
            damaged.push_back({file, FileDamage::Corrupt});
    }
    std::sort(damaged.begin(), damaged.end(),
              [](const DamagedFile& a, const DamagedFile& b) { return a.recorded.path < b.recorded.path; });
    return damaged;
}

std::unique_ptr<RepairStaging> ClientFilesOnDisk::beginRepair(const fs::path& folder)
{
    auto repair = std::make_unique<StagedRepair>(folder);
    ExtractionFailure failure;
    if (!repair->create(failure))
        return nullptr;
    return repair;
}

} // namespace kestrova::updater
