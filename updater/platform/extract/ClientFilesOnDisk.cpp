// ClientFilesOnDisk: the full check of the recorded files, and the staging and placement of repairs.
#include "ClientFilesOnDisk.h"

#include "FileDigest.h"
#include "Placement.h"
#include "RecordStaging.h"
#include "StagingFolder.h"
#include "Utf8Path.h"
#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>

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

    // Builds the plan and the updated record in memory, stages the record, and only then starts
    // the placement. A failure before that point returns without an undo.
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
            // A file that the record does not list, or whose staged copy cannot be dated, ends the
            // repair before anything is placed.
            if (!recorded || error) {
                description = ExtractionFailure{ExtractionFailure::Kind::EntryNotWritten, file}.text();
                return false;
            }
            // Only the write time changes, since the rewritten file has a new one; size and digest
            // stay as recorded.
            RecordedFile updated = *recorded;
            updated.modified = recordedTime(time);
            read.record.put(std::move(updated));
        }
        if (!stageRecordText(read.record, m_staging, plan, failure)) {
            description = failure.text();
            return false;
        }
        Placement placement(m_client, m_staging);
        // The commit runs only if placing succeeded, and a failure of either is undone. The
        // replaced files are therefore discarded only after the commit.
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
    // What the quick check finds is not read again, which also keeps a file from being listed
    // twice.
    std::vector<DamagedFile> damaged = quickCheck(record, folder);
    std::set<std::string> seen;
    for (const DamagedFile& file : damaged)
        seen.insert(file.recorded.path);
    std::uint64_t total = 0;
    std::vector<RecordedFile> toRead;
    for (const RecordedFile& file : record.files()) {
        total += file.size;
        if (!seen.contains(file.path))
            toRead.push_back(file);
    }
    // Read on the pool's threads, one file each at a time: hashing, not the
    // disk, is what limits a check of files the system has seen lately.
    std::vector<char> corrupt(toRead.size(), 0);
    // Gives each index to one thread, which writes only its own element of corrupt. Separate chars
    // allow that without a race; the packed bits of a vector<bool> would not.
    std::atomic<std::size_t> next{0};
    // Starts with the sizes of the files not read, so that progress can reach the total: of 100
    // bytes with 60 to read, it starts at 40.
    std::atomic<std::uint64_t> done{
        total - std::accumulate(toRead.begin(), toRead.end(), std::uint64_t{0},
                                [](std::uint64_t sum, const RecordedFile& file) { return sum + file.size; })};
    std::atomic<bool> stopped{false};
    // The core count may be given as 0, hence the minimum of one. Several threads may call
    // progress at once.
    WorkerPool::shared().runOnEach(std::max(1u, std::thread::hardware_concurrency()), [&] {
        for (std::size_t i = next++; i < toRead.size() && !stopped; i = next++) {
            std::uint64_t counted = 0;
            const auto digest = sha256OfFile(folder / pathFromUtf8(toRead[i].path), [&](std::uint64_t read) {
                // The callback's count runs on through the file, so only the growth is added:
                // calls with 4 and then 10 add 4 and 6.
                const std::uint64_t now = done += read - counted;
                counted = read;
                if (progress && !progress(now, total))
                    stopped = true;
                return !stopped;
            });
            // An unfinished file keeps its mark of 0. After a stop the result holds only the
            // damage found so far and says nothing about the files left.
            if (stopped)
                return;
            corrupt[i] = !digest || *digest != toRead[i].sha256;
        }
    });
    for (std::size_t i = 0; i < toRead.size(); ++i)
        if (corrupt[i])
            damaged.push_back({toRead[i], FileDamage::Corrupt});
    std::sort(damaged.begin(), damaged.end(),
              [](const DamagedFile& a, const DamagedFile& b) { return a.recorded.path < b.recorded.path; });
    return damaged;
}

// Returns null when the staging folder cannot be created; the reason is not passed on.
std::unique_ptr<RepairStaging> ClientFilesOnDisk::beginRepair(const fs::path& folder)
{
    auto repair = std::make_unique<StagedRepair>(folder);
    ExtractionFailure failure;
    if (!repair->create(failure))
        return nullptr;
    return repair;
}

} // namespace kestrova::updater
