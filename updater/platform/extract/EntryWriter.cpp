/*
 * Takes one archive entry from its header to a finished file on disk. admitEntry judges the header
 * before anything is written, and stagedFileOf joins the resulting plan with the header's size and
 * date. The data then comes block by block from the libarchive reader or as one buffer in memory;
 * either way closeWritten finishes the file, called here or by a caller that asked for the open
 * stream. Opening a stream creates no folders, so the target's folder must exist by then, which is
 * what FolderMaker provides.
 */
#include "EntryWriter.h"

#include "ArchiveEntryName.h"
#include "Utf8Path.h"

#include <zlib.h>

#include <chrono>
#include <fstream>

namespace fs = std::filesystem;

namespace kestrova::updater {

bool headerReadAsSuch(int status, archive_entry* entry)
{
    // A warning on an entry that does have a name is about something else, so it is refused, as is
    // a warning without an entry.
    return status == ARCHIVE_OK || (status == ARCHIVE_WARN && entry && !archive_entry_pathname(entry));
}

// Every refusal returns before `planned` is touched, so the caller's plan changes only when the
// entry is admitted.
bool admitEntry(archive_entry* entry, const std::optional<std::string>& decodedName, PlannedEntry& planned,
                std::string& refusal)
{
    if (!decodedName) {
        refusal = "nombre que no se puede leer";
        return false;
    }
    const ArchiveEntryName name = ArchiveEntryName::check(*decodedName);
    if (!name.accepted) {
        refusal = name.refusal;
        return false;
    }
    if (archive_entry_symlink(entry) || archive_entry_hardlink(entry)) {
        refusal = "es un enlace";
        return false;
    }
    if (archive_entry_is_encrypted(entry)) {
        refusal = "está cifrada";
        return false;
    }
    const auto type = archive_entry_filetype(entry);
    // Some archives store a folder as a regular file of size 0 under a folder's name. The size
    // must be stated: with 12 bytes, or none declared, such an entry falls through to the last
    // refusal.
    const bool emptyFile =
        type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) == 0;
    if (type == AE_IFDIR || (name.namesFolder && emptyFile)) {
        planned.isFolder = true;
    } else if (name.relativePath.empty()) {
        // Only a folder may have an empty path, since that branch comes first; a file needs a name
        // to be written under.
        refusal = "nombre vacío";
        return false;
    } else if (type == AE_IFREG && !name.namesFolder) {
        planned.isFolder = false;
    } else {
        refusal = "no es un archivo ni una carpeta";
        return false;
    }
    planned.relativePath = name.relativePath;
    return true;
}

StagedFile stagedFileOf(archive_entry* entry, std::uint64_t index, const PlannedEntry& planned,
                        const fs::path& file)
{
    StagedFile staged;
    staged.index = index;
    const char* stored = archive_entry_pathname(entry);
    staged.storedName = stored ? stored : "";
    staged.relativePath = planned.relativePath;
    staged.file = file;
    // -1 stands for an undeclared size, as 0 is a valid one. `limit` is not set here, so a caller
    // that wants a cap on such entries must set it.
    staged.declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    if (archive_entry_mtime_is_set(entry))
        staged.modified = archive_entry_mtime(entry);
    return staged;
}

namespace {

void setModified(const StagedFile& staged)
{
    if (!staged.modified)
        return;
    // File times may count from another epoch than the system clock, hence the conversion through
    // file_clock.
    const auto stored = std::chrono::system_clock::from_time_t(*staged.modified);
    std::error_code ignored; // the date is a courtesy; the bytes are what matter
    fs::last_write_time(staged.file, std::chrono::file_clock::from_sys(stored), ignored);
}

} // namespace

bool writeEntryData(archive* reader, const StagedFile& staged, const std::function<bool()>& cancelled,
                    ExtractionFailure& failure, WrittenData* writtenData, std::ofstream* open)
{
    using Kind = ExtractionFailure::Kind;
    const auto fail = [&](Kind kind, std::string detail = {}) {
        failure = {kind, staged.relativePath, std::move(detail)};
        return false;
    };
    std::ofstream out(staged.file, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail(Kind::EntryNotWritten);
    const std::int64_t declared = staged.declared;
    // A declared size wins over the entry's own limit; if both are -1 nothing caps the data. With
    // 100 declared and 96 written, a block of 8 is refused before it is written, because 104 >
    // 100.
    const std::int64_t limit = declared >= 0 ? declared : staged.limit;
    std::int64_t written = 0;
    for (;;) {
        if (cancelled())
            return false;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK) {
            const char* text = archive_error_string(reader);
            return fail(Kind::EntryDataDamaged, text ? text : "");
        }
        // Blocks are appended without seeking, so each must start where the last one ended: after
        // 4096 bytes the next offset has to be 4096. A gap, as in a sparse file, is refused too.
        if (offset != written)
            return fail(Kind::EntryDataOutOfOrder);
        // A bomb or a lying header must not fill the disk before the check at the end.
        if (limit >= 0 && written + static_cast<std::int64_t>(size) > limit)
            return fail(Kind::EntryLongerThanSaid);
        out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
        // The checksum continues from the value already in `writtenData`, so the caller must pass
        // it in as 0. After a failure it covers only part of the data, and `size` is not set.
        if (writtenData)
            writtenData->crc = static_cast<std::uint32_t>(
                ::crc32_z(writtenData->crc, static_cast<const Bytef*>(block), static_cast<z_size_t>(size)));
        if (!out)
            return fail(Kind::EntryNotWritten);
        written += static_cast<std::int64_t>(size);
    }
    // The loop has already refused anything longer, so a difference here means the data ended
    // early.
    if (declared >= 0 && written != declared)
        return fail(Kind::EntryShorterThanSaid);
    if (writtenData)
        writtenData->size = static_cast<std::uint64_t>(written);
    if (open) {
        *open = std::move(out);
        return true;
    }
    return closeWritten(out, staged, failure);
}

bool writeEntryBytes(const StagedFile& staged, std::string_view data, ExtractionFailure& failure,
                     std::ofstream* open)
{
    std::ofstream out(staged.file, std::ios::binary | std::ios::trunc);
    // A stream that failed to open ignores the write and stays failed, so the one check below
    // covers both steps.
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
        failure = {ExtractionFailure::Kind::EntryNotWritten, staged.relativePath};
        return false;
    }
    if (open) {
        *open = std::move(out);
        return true;
    }
    return closeWritten(out, staged, failure);
}

bool closeWritten(std::ofstream& out, const StagedFile& staged, ExtractionFailure& failure)
{
    // Closing flushes the stream's buffer, so a full disk may show up only here, after every
    // earlier write seemed to succeed.
    out.close();
    if (!out) {
        failure = {ExtractionFailure::Kind::EntryNotWritten, staged.relativePath};
        return false;
    }
    // Dated once closed: nothing written afterwards changes the date again.
    setModified(staged);
    return true;
}

bool FolderMaker::ensure(const fs::path& folder, ExtractionFailure& failure)
{
    // Entries of one folder often follow each other; comparing with the last path spares them the
    // search in the set.
    if (folder.native() == m_last.native() || m_created.contains(folder))
        return true;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        failure = {ExtractionFailure::Kind::StagingFolderNotMade, kestrova::utf8FromPath(folder),
                   systemReasonText(error)};
        return false;
    }
    // Records the folder and its parents up to the root, which is left out. After root/a/b, asking
    // for root/a/c adds only c: root/a is already listed, and so are the parents above it.
    for (fs::path each = folder; each != m_root && m_created.insert(each).second; each = each.parent_path()) {
    }
    m_last = folder;
    return true;
}

} // namespace kestrova::updater
