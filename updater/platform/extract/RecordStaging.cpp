// Staging the file record with a patch: every file it places, hashed.
#include "RecordStaging.h"

#include "AtomicFile.h"
#include "FileDigest.h"
#include "FileRecord.h"
#include "Utf8Path.h"
#include "WorkerPool.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kestrova::updater {

namespace fs = std::filesystem;

namespace {

// The record of one staged file; nothing when it cannot be read back.
std::optional<RecordedFile> recordOf(const fs::path& staged, const std::string& path, std::int16_t patch,
                                     const std::string* knownDigest)
{
    std::error_code error;
    const auto size = fs::file_size(staged, error);
    if (error)
        return std::nullopt;
    const auto time = fs::last_write_time(staged, error);
    if (error)
        return std::nullopt;
    // A known digest spares reading the whole file again; size and time still come from the staged
    // file, so a missing one fails above even when its digest is known.
    auto digest = knownDigest ? std::optional<std::string>(*knownDigest) : sha256OfFile(staged);
    if (!digest)
        return std::nullopt;
    return RecordedFile{path, size, recordedTime(time), std::move(*digest), patch};
}

} // namespace

bool stageFileRecord(const fs::path& root, const StagingFolder& staging, std::vector<PlannedEntry>& plan,
                     std::int16_t patch, ExtractionFailure& failure,
                     const std::map<std::string, std::string>& knownDigests)
{
    RecordRead read = readFileRecord(root);
    FileRecord& record = read.record;

    // These pointers into `plan` hold only while it does not grow: the record's own entry is added
    // by stageRecordText(), after their last use.
    std::vector<const PlannedEntry*> files;
    for (const PlannedEntry& entry : plan)
        if (!entry.isFolder)
            files.push_back(&entry);
    // One slot per file, sized before the workers start, so each writes its own slot and no lock
    // is needed.
    std::vector<std::optional<RecordedFile>> recorded(files.size());
    std::atomic<std::size_t> next{0};
    const fs::path newFiles = staging.newFiles();
    // hardware_concurrency() may answer 0 when it cannot tell, hence the floor of 1.
    WorkerPool::shared().runOnEach(std::max(1u, std::thread::hardware_concurrency()), [&] {
        // The counter gives each index to one worker: with 3 files and 2 workers, 0, 1 and 2 are
        // handed out once, then 3 and 4 end the two loops.
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const auto known = knownDigests.find(files[i]->relativePath);
            recorded[i] = recordOf(newFiles / pathFromUtf8(files[i]->relativePath), files[i]->relativePath,
                                   patch, known == knownDigests.end() ? nullptr : &known->second);
        }
    });
    // Filled in plan order on this thread, so of several unreadable files the first in the plan is
    // the one reported, whichever worker met its own first.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!recorded[i]) {
            failure = {ExtractionFailure::Kind::EntryNotWritten, files[i]->relativePath};
            return false;
        }
        record.put(std::move(*recorded[i]));
    }

    return stageRecordText(record, staging, plan, failure);
}

bool stageRecordText(const FileRecord& record, const StagingFolder& staging, std::vector<PlannedEntry>& plan,
                     ExtractionFailure& failure)
{
    const std::string path(kFileRecordPath);
    const fs::path staged = staging.newFiles() / pathFromUtf8(path);
    std::error_code error;
    // No staged file need share the record's folder, so it may not exist yet; one already there is
    // no error.
    fs::create_directories(staged.parent_path(), error);
    if (error || !writeFileAtomically(staged, record.text())) {
        failure = {ExtractionFailure::Kind::EntryNotWritten, path};
        return false;
    }
    // Added only once written, so a failed write leaves the plan without an entry that has no
    // file.
    plan.push_back({path, false});
    return true;
}

} // namespace kestrova::updater
