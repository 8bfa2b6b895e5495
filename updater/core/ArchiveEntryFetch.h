// ArchiveEntryFetch: a few files of a patch archive on the server, fetched by byte ranges and checked before
// they stay.
#pragma once

// A file of the client that went missing or was damaged is repaired from the
// patch that wrote it last, without fetching the whole patch: the archive's
// end record and directory come with ranges from its end, then each wanted
// entry's local header and data, which an EntryUnpacker decodes into the
// target folder. A file stays only when its size and SHA-256 are the ones
// recorded: whatever the server sends, nothing else is left in the folder.
// A server that serves no ranges gets the whole archive fetched once, into
// the work folder, and the same entries read from it; it is removed afterwards.
//
//   start ──► Tail ──(end record)──► Directory ──(matched)──► Header ─► Data ─► Unpack ─┐
//              │  └─ record beyond a short tail: Tail again        ▲                       │
//              │                                                    └───── next entry ◄────┘
//              └─ NoRanges at any request ──► Whole (startDownload) ──► unpack from the file
//
// Every step waits for one Transfer callback (or the BackgroundWork's end);
// the result is told once, from the caller's event loop; cancel() ends it
// without telling.

#include "UpdateInterfaces.h"
#include "ZipDirectory.h"
#include "ZipEndRecord.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater {

/// A file wanted from an archive, as the file record keeps it.
struct WantedEntry {
    std::string path; ///< '/'-separated, relative to the target folder
    std::uint64_t size = 0;
    std::string sha256; ///< lower-case hexadecimal
};

/// An entry's bytes as fetched: its local header (with the directory's
/// CRC-32 and sizes where it left them to a data descriptor), then its data,
/// which stand in `dataFile` from `dataOffset` on.
struct EntryBytes {
    std::string localHeader;
    std::filesystem::path dataFile;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
};

/// What decoding one entry gave.
struct UnpackedEntry {
    enum class State {
        Written,    ///< the whole file is at the target
        BadData,    ///< the bytes do not decode to the entry the directory lists (the server's fault)
        NotWritten, ///< the file could not be written here (this computer's fault)
    };
    State state = State::NotWritten;
    std::uint64_t size = 0;
    std::string sha256;  ///< of the written file, lower-case hexadecimal
    std::string failure; ///< why not, in Spanish
};

/// Decodes entries of a zip archive the way the extraction does (the same
/// library, the same name rules). Called from the BackgroundWork's thread
/// when there is one.
class EntryUnpacker {
public:
    virtual ~EntryUnpacker() = default;

    /// The name of `entry` in UTF-8, as the extraction reads it; nothing
    /// when it cannot be read.
    virtual std::optional<std::string> entryName(const ZipDirectoryEntry& entry) = 0;

    /// Decodes `listed` from `bytes` into `target` (created or replaced;
    /// its folder exists), never more than the directory declares. On any
    /// failure no file is left at `target`.
    virtual UnpackedEntry unpack(const ZipDirectoryEntry& listed, const EntryBytes& bytes,
                                 const std::filesystem::path& target) = 0;
};

/// How one wanted file ended.
struct FetchedEntry {
    enum class State {
        Fetched,     ///< in the folder, with the recorded size and SHA-256
        Refused,     ///< the server sent other bytes: nothing of them was kept
        Unavailable, ///< not fetched: the archive or the entry is not there, the network or the disk failed
    };
    std::string path;
    State state = State::Unavailable;
    std::string reason; ///< why not, in Spanish (a clause: "la actualización 7 ya no está en el servidor")
};

/// What a fetch did.
struct EntryFetchResult {
    std::vector<FetchedEntry> entries; ///< one per wanted file, in the order asked
    std::int64_t bytesDownloaded = 0;  ///< body bytes received, every request counted
    bool wholeArchive = false;         ///< the server serves no ranges: the archive was fetched whole
    bool archiveChanged = false;       ///< the archive changed on the server while it was read
    std::vector<std::string> logLines; ///< for the status log, in Spanish
};

class ArchiveEntryFetch {
public:
    struct Setup {
        std::string archiveUrl;             ///< ".../update/Parche7.zip"
        int patch = 0;                      ///< its number, for the texts
        std::filesystem::path targetFolder; ///< files go to <targetFolder>/<path>
        /// Where the pieces in flight and a whole archive are kept (the
        /// client's INIT folder); what is put there is removed again.
        std::filesystem::path workFolder;
    };

    /// Bytes asked for first from the archive's end: the end record of an
    /// archive without a long comment, and often its whole directory.
    static constexpr std::int64_t kFirstTail = 8 * 1024;

    ArchiveEntryFetch(Transfer& transfer, EntryUnpacker& unpacker);
    ~ArchiveEntryFetch();
    ArchiveEntryFetch(const ArchiveEntryFetch&) = delete;
    ArchiveEntryFetch& operator=(const ArchiveEntryFetch&) = delete;

    /// Decoding runs there, away from the caller's thread; without one it
    /// runs in the step that needs it.
    void setBackgroundWork(BackgroundWork* work) { m_background = work; }

    /// Starts fetching `wanted` from the archive; `done` is called once,
    /// later, from the caller's event loop. One fetch at a time.
    void start(const Setup& setup, std::vector<WantedEntry> wanted,
               std::function<void(const EntryFetchResult&)> done);

    /// Stops: no request goes on, nothing half-written stays, `done` is not called.
    void cancel();

    bool running() const { return m_running; }

private:
    class WholeListener;
    struct Job; // one wanted entry on its way
    enum class Next { Header, Data };

    void askTail(std::int64_t length);
    void tailArrived(const RangeAnswer& answer);
    void directoryArrived(const RangeAnswer& answer);
    void readDirectory(std::string_view bytes);
    void nextEntry();
    void headerArrived(const RangeAnswer& answer);
    void dataArrived(const RangeAnswer& answer);
    void unpackCurrent(EntryBytes bytes);

    void fetchWhole();
    void wholeEnded(const std::optional<TransferFailure>& failure);
    void unpackWhole();

    /// Whether an answer to a request after the first is still about the
    /// same archive; otherwise ends what is left as the answer says.
    bool sameArchive(const RangeAnswer& answer);
    void failRest(FetchedEntry::State state, const std::string& reason);
    void settle(std::size_t index, FetchedEntry::State state, const std::string& reason);
    void finish();
    void removeLeftovers();
    std::filesystem::path piecePath() const;
    std::filesystem::path wholePath() const;
    std::string archiveText() const;

    Transfer& m_transfer;
    EntryUnpacker& m_unpacker;
    BackgroundWork* m_background = nullptr;
    Setup m_setup;
    std::vector<WantedEntry> m_wanted;
    std::function<void(const EntryFetchResult&)> m_done;
    EntryFetchResult m_result;
    std::vector<bool> m_settled;
    bool m_running = false;
    unsigned m_generation = 0; // callbacks of an earlier fetch are dropped

    // What the first answer said of the archive.
    std::int64_t m_total = 0;
    std::string m_validator;
    std::string m_tail;
    std::int64_t m_tailFirst = 0;
    std::optional<ZipEndRecord> m_end;

    // The entries to fetch, in the archive's order.
    struct Planned {
        std::size_t wanted = 0;
        ZipDirectoryEntry listed;
        std::uint64_t limit = 0; ///< where the next entry's header or the directory starts
    };
    std::vector<Planned> m_plan;
    std::size_t m_current = 0;
    std::string m_header; // the current entry's local header, as it will be decoded
    std::unique_ptr<WholeListener> m_wholeListener;
    /// Set by cancel(): the decoding of a whole archive stops at its next entry.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

/// The local header `header` of `listed`, with the directory's CRC-32 and
/// sizes written in and the flag that leaves them to a data descriptor
/// cleared, so that a reader going header by header needs nothing after the
/// data; `header` as it is when it gives them itself or needs a Zip64 field.
std::string localHeaderAsListed(std::string header, const ZipDirectoryEntry& listed);

/// What the directory lists under each name a wanted file may have, by
/// windowsCollisionKey of the checked name: the entry's index, or nothing
/// when two entries name the same file.
std::map<std::string, std::optional<std::size_t>> entriesByName(const std::vector<ZipDirectoryEntry>& entries,
                                                                EntryUnpacker& unpacker);

} // namespace kestrova::updater
