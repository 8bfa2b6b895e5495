// The outside facilities of a repair: fetching recorded files again, checking and placing them.
#pragma once

#include "FileRecord.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::updater {

/// What fetching recorded files from one patch archive brought.
struct RepairFetchResult {
    /// Written under the folder given, each one with the size and SHA-256
    /// its record gives (anything else was removed and is in `missing`).
    std::vector<std::string> fetched;
    /// Each file that could not be fetched, and why (Spanish, for the log).
    std::vector<std::pair<std::string, std::string>> missing;
    std::int64_t bytesDownloaded = 0;
    /// Lines for the log on how it went ("the server does not do ranges:
    /// the whole archive was fetched").
    std::vector<std::string> notes;
};

/// Fetches recorded files out of the patch archive that wrote them, on the
/// game's server. Reports its end later, from the caller's event loop.
class RepairFetch {
public:
    virtual ~RepairFetch() = default;

    /// Writes each of `files` (all written by the archive at `archiveUrl`)
    /// at `folder` / its path, checked against its record, then calls `done`.
    /// What it needs to keep on the way goes into `clientFolder`'s INIT.
    virtual void fetch(const std::string& archiveUrl, const std::vector<RecordedFile>& files,
                       const std::filesystem::path& folder, const std::filesystem::path& clientFolder,
                       std::function<void(RepairFetchResult)> done) = 0;

    /// Stops a fetch that runs; `done` is not called.
    virtual void cancel() = 0;
};

/// A hidden folder of the client that repaired files are written into, and
/// their placement. Dropping it removes what was not placed.
class RepairStaging {
public:
    virtual ~RepairStaging() = default;

    /// Where the files go: `folder()` / their path.
    virtual std::filesystem::path folder() const = 0;

    /// Places `files` (written under folder()) over the client, all or
    /// nothing, with the file record updated to their new times under the
    /// same journal. Returns false with a Spanish `description` on failure,
    /// the client then as it was.
    virtual bool place(const std::vector<std::string>& files, std::string& description) = 0;
};

/// Told how many bytes of how many have been read; returns false to stop.
using CheckProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

/// The client's files as the record sees them, beyond a quick look.
class ClientFiles {
public:
    virtual ~ClientFiles() = default;

    /// The full check: every recorded file read whole and its SHA-256
    /// compared, besides what quickCheck finds. Runs on the caller's thread
    /// (a worker's): it reads everything. `progress` may be called from
    /// several threads at once.
    virtual std::vector<DamagedFile> fullCheck(const std::filesystem::path& folder, const FileRecord& record,
                                               const CheckProgress& progress) = 0;

    /// A staging folder for repaired files in `folder`; nothing when none
    /// can be made.
    virtual std::unique_ptr<RepairStaging> beginRepair(const std::filesystem::path& folder) = 0;
};

} // namespace kestrova::updater
