// Admitting one entry of an archive and writing its data into the staging folder.
#pragma once

#include "ExtractionFailure.h"
#include "ExtractionPlan.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// A file entry to write, and where.
struct StagedFile : PlannedFile {
    std::filesystem::path file;
    std::int64_t limit = -1; ///< without a declared size: at most this many bytes
    std::optional<std::time_t> modified;
};

/// What writeEntryData() wrote, when asked.
struct WrittenData {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

/// Whether a header the library read with `status` can be taken as read:
/// read plainly, or with nothing but a warning that the name could not be
/// converted to the locale's character set (then the entry has no name in
/// the library: the bare "C" locale holds no "ú"). Names are decoded from
/// the archive's own bytes, never taken from that conversion.
bool headerReadAsSuch(int status, archive_entry* entry);

/// Whether the entry `reader` has just read the header of can be placed,
/// judged on everything its header tells before a byte is written: its name
/// (as decoded, nothing when it cannot be read), its kind, links,
/// encryption. Fills `planned`, or the Spanish `refusal`.
bool admitEntry(archive_entry* entry, const std::optional<std::string>& decodedName, PlannedEntry& planned,
                std::string& refusal);

/// The file entry `entry` (the `index`-th of the archive) as `planned`, to be written at `file`.
StagedFile stagedFileOf(archive_entry* entry, std::uint64_t index, const PlannedEntry& planned,
                        const std::filesystem::path& file);

/// Writes the data of the entry `reader` has just read the header of into
/// `staged.file`, never more than it declares (or its limit), with its date;
/// in `written`, when given, how much and its CRC-32. Stops early, leaving
/// `failure` untouched, once `cancelled` says so. With `open`, the file is
/// left open there for the caller to close and date (closeWritten); it is
/// not written whole before that succeeds.
bool writeEntryData(archive* reader, const StagedFile& staged, const std::function<bool()>& cancelled,
                    ExtractionFailure& failure, WrittenData* written = nullptr,
                    std::ofstream* open = nullptr);

/// Writes `data`, all of an entry's data, into `staged.file`, with its date;
/// with `open`, left open there as writeEntryData leaves it.
bool writeEntryBytes(const StagedFile& staged, std::string_view data, ExtractionFailure& failure,
                     std::ofstream* open = nullptr);

/// Closes `out`, which writeEntryData or writeEntryBytes left open for
/// `staged`, and gives the file its date. False with the failure when what
/// it still held could not be written.
bool closeWritten(std::ofstream& out, const StagedFile& staged, ExtractionFailure& failure);

/// Creates folders below the staging folder's "new", each once, and keeps
/// the list of those it created.
class FolderMaker {
public:
    explicit FolderMaker(std::filesystem::path root) : m_root(std::move(root)) {}

    bool ensure(const std::filesystem::path& folder, ExtractionFailure& failure);
    const std::set<std::filesystem::path>& created() const { return m_created; }

private:
    std::filesystem::path m_root;
    std::set<std::filesystem::path> m_created;
    std::filesystem::path m_last; // the folder asked for last, which exists
};

} // namespace kestrova::updater
