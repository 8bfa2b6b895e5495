// Writing a patch into its staging folder while it downloads, entry by entry as the bytes arrive.
#pragma once

#include "ArchiveSource.h"
#include "EarlyStagingMatch.h"
#include "EntryWriter.h"
#include "StagingFolder.h"
#include "UpdateInterfaces.h"
#include "WorkerPool.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::updater {

/// Reads the archive while it downloads, one local header after another,
/// and writes each file entry where the extraction of the complete archive
/// stages it. It stops at the first entry it cannot take as it comes: that
/// entry and those after it wait for the complete archive. Why it stopped
/// is kept (stopReason()) and reported with what it wrote.
class EarlyStage final : public EarlyStaging {
public:
    enum class StopReason {
        Running,          ///< not stopped yet
        FastLink,         ///< the download ran faster than one writer, or ended first: nothing written aside
        Unreadable,       ///< the reader could not open the download
        ReachedDirectory, ///< it took every entry up to the archive's directory
        ReaderStopped,    ///< a header it could not read, or stopped from outside
        NameNotPlain,     ///< a name that is not printable ASCII
        EntryRefused,     ///< an entry the extraction refuses (left to it to word)
        NoLength,         ///< the download's length is unknown: its room cannot be kept
        NoRoom,           ///< no room above the disk's reserve and the rest of the download for the next file
        WriteFailed,      ///< a file could not be written whole
        AskedToFinish,    ///< the complete archive's extraction took over
    };

    explicit EarlyStage(const std::filesystem::path& download) : m_download(download) {}
    ~EarlyStage() override { stop(); }
    EarlyStage(const EarlyStage&) = delete;
    EarlyStage& operator=(const EarlyStage&) = delete;

    /// Opens the download and a staging folder in `clientFolder`, and starts reading.
    bool start(const std::filesystem::path& clientFolder);

    void lengthKnown(std::int64_t totalBytes) override { m_total = totalBytes; }
    void bytesArrived(std::int64_t bytes) override { m_source.bytesArrived(bytes); }
    void downloadComplete() override { m_source.complete(); }

    /// Stops reading, an entry being written left unfinished, and waits for
    /// the reader to end. What follows reads what it wrote.
    void stop();

    /// What it has written so far: the file entries written whole, by their
    /// checked path, and the one it is writing.
    struct Progress {
        std::map<std::string, StreamedFile> files;
        std::optional<std::string> writing;
    };

    /// Asks it to end once the entry it is writing is done (that entry
    /// would otherwise be written again from its start) and says how far it
    /// is. join() waits for that end.
    Progress finishEntry();
    void join();

    /// Whether its reader has ended by itself (at the directory, or at an
    /// entry it could not take); join() then returns at once.
    bool endedByItself() const { return m_ended; }

    StagingFolder& staging() { return m_staging; }
    /// The file entries written whole, by their checked path. Once stopped.
    const std::map<std::string, StreamedFile>& files() const { return m_files; }
    /// Every entry taken, folders too, in the archive's order. Once stopped.
    const std::vector<StreamedEntry>& entries() const { return m_entries; }
    /// Why it stopped. Once stopped.
    StopReason stopReason() const { return m_reason; }
    const std::set<std::filesystem::path>& folders() const { return m_folders->created(); }
    /// The file (its checked path) being written when it stopped.
    const std::optional<std::string>& unfinished() const { return m_unfinished; }
    /// So far: it may still be writing.
    std::uint64_t bytesWritten() const { return m_bytes; }

private:
    bool worthStarting();
    StopReason run();
    std::optional<std::uint64_t> roomAboveReserve();

    std::filesystem::path m_download;
    GrowingArchive m_source;
    StagingFolder m_staging;
    std::optional<FolderMaker> m_folders;
    WorkerPool::Task m_reader;
    std::mutex m_mutex;
    std::atomic<bool> m_lastEntry{false};
    std::map<std::string, StreamedFile> m_files; // guarded by m_mutex while it runs
    std::optional<std::string> m_unfinished;     // guarded by m_mutex while it runs
    std::vector<StreamedEntry> m_entries;
    StopReason m_reason = StopReason::Running;
    std::atomic<bool> m_ended{false};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::int64_t> m_total{-1}; // the download's length; -1 while unknown
};

/// A few words on why an early staging stopped, for the operator's eyes.
const char* stopReasonText(EarlyStage::StopReason reason);

} // namespace kestrova::updater
