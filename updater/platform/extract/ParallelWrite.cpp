#include "ParallelWrite.h"

#include "ArchiveSource.h"
#include "ClosingQueue.h"
#include "Utf8Path.h"
#include "WholeInflate.h"
#include "WorkerPool.h"
#include "ZipDirectory.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrova::updater {

namespace {

/// What the workers share: the next run of files to take, and the first file (in
/// the archive's order) that failed.
struct WorkQueue {
    WorkQueue(const std::filesystem::path& archive, const std::vector<StagedFile>& files)
        : archive(archive), files(files)
    {
    }

    const std::filesystem::path& archive;
    const std::vector<StagedFile>& files;
    std::vector<std::size_t> runs;    // where each run of files starts
    std::atomic<std::size_t> next{0}; // the next run to take
    std::atomic<std::size_t> failedAt{SIZE_MAX};
    std::mutex mutex;
    ExtractionFailure failure;
    // libarchive turns an entry's DOS date into a time with mktime(), which
    // glibc guards with a lock of its own that thread checkers cannot see.
    // Headers are short work, so readers take them one at a time.
    std::mutex headers;
    // Where each file written goes to be closed: a failed close fails it in its place.
    ClosingQueue* closing = nullptr;

    void fail(std::size_t at, ExtractionFailure why)
    {
        const std::lock_guard lock(mutex);
        if (at < failedAt) {
            failedAt = at;
            failure = std::move(why);
        }
    }
    void fail(std::size_t at, ExtractionFailure::Kind kind, struct archive* reader)
    {
        const char* text = reader ? archive_error_string(reader) : nullptr;
        fail(at, {kind, kestrova::utf8FromPath(archive.filename()), text ? text : ""});
    }
    bool cancelled(std::size_t at) const { return failedAt < at; }
};

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Small files are decoded in one piece (WholeInflate) when they are at most this large.
constexpr std::uint64_t kWholeCompressed = 128 * 1024;
constexpr std::int64_t kWholeSize = 1024 * 1024;

// The data of a small Stored or Deflate file read straight from the archive
// at its local header (the directory gives the sizes and the CRC-32), decoded
// in one piece and written. Nothing when it is not such a file.
std::optional<bool> writeWhole(WorkQueue& queue, CompleteArchive& source, WholeInflate& inflate,
                               const StagedFile& staged, std::size_t taken)
{
    if (!staged.localHeaderOffset || !inflate.decodes(staged.method) ||
        staged.compressedSize > kWholeCompressed || staged.declared < 0 || staged.declared > kWholeSize)
        return std::nullopt;
    const std::uint64_t header = *staged.localHeaderOffset;
    const std::optional<std::size_t> headerSize =
        zipLocalHeaderSize(source.bytesAt(header, kZipLocalHeaderFixedSize));
    if (!headerSize)
        return std::nullopt;
    const std::string_view compressed =
        source.bytesAt(header + *headerSize, static_cast<std::size_t>(staged.compressedSize));
    if (compressed.size() != staged.compressedSize)
        return std::nullopt;
    std::string data;
    ExtractionFailure failure;
    if (!inflate.decode(staged.method, compressed, static_cast<std::uint64_t>(staged.declared), staged.crc32,
                        data))
        failure = {ExtractionFailure::Kind::EntryDataDamaged, staged.relativePath,
                   "CRC-32 o datos incorrectos"};
    else if (std::ofstream out; writeEntryBytes(staged, data, failure, &out)) {
        queue.closing->close(std::move(out), staged, taken);
        return true;
    }
    queue.fail(taken, std::move(failure));
    return false;
}

// Writes the `taken`-th file, whose header `reader` has just read. False when
// the worker is to stop (a failure, its own or an earlier file's).
bool writeTaken(WorkQueue& queue, archive* reader, archive_entry* entry, std::size_t taken,
                CompleteArchive* source = nullptr, WholeInflate* inflate = nullptr)
{
    // The same archive read again meets the same entries; anything else
    // means it changed under us.
    const StagedFile& staged = queue.files[taken];
    const char* stored = archive_entry_pathname(entry);
    if (staged.storedName != (stored ? stored : "")) {
        queue.fail(taken, ExtractionFailure::Kind::ArchiveChanged, nullptr);
        return false;
    }
    // The date as this reader reads it (the directory's plan has none).
    StagedFile dated = staged;
    dated.modified.reset();
    if (archive_entry_mtime_is_set(entry))
        dated.modified = archive_entry_mtime(entry);
    if (source && inflate)
        if (const std::optional<bool> whole = writeWhole(queue, *source, *inflate, dated, taken))
            return *whole;
    ExtractionFailure failure;
    bool cancelled = false;
    std::ofstream out;
    if (!writeEntryData(
            reader, dated, [&queue, &cancelled, taken] { return cancelled = queue.cancelled(taken); },
            failure, nullptr, &out)) {
        if (!cancelled)
            queue.fail(taken, std::move(failure));
        return false;
    }
    queue.closing->close(std::move(out), dated, taken);
    return true;
}

// A worker takes the next run of files not yet taken: a few neighbours at a
// time, so that two workers seldom add names to the same folder at once,
// which the file system does one at a time. `write` writes one file, by its
// place in the queue, and says whether the worker goes on; a worker stops
// too once a file before the one it is at has failed. `run` is the first
// run it took.
template <typename WriteOne> void forEachTaken(WorkQueue& queue, std::size_t run, const WriteOne& write)
{
    for (; run < queue.runs.size(); run = queue.next.fetch_add(1)) {
        const std::size_t end = run + 1 < queue.runs.size() ? queue.runs[run + 1] : queue.files.size();
        for (std::size_t taken = queue.runs[run]; taken < end; ++taken)
            if (queue.cancelled(taken) || !write(taken))
                return;
    }
}

// One reader for the worker, which only moves forward, reading every header
// and skipping the entries others took.
void walkHeaders(WorkQueue& queue)
{
    using Kind = ExtractionFailure::Kind;
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip_seekable(reader.get());
    const std::size_t run = queue.next.fetch_add(1);
    if (run >= queue.runs.size())
        return;
    CompleteArchive source;
    if (!source.open(queue.archive) || source.attach(reader.get()) != ARCHIVE_OK)
        return queue.fail(queue.runs[run], Kind::ArchiveUnreadable, reader.get());
    std::uint64_t headersRead = 0;
    forEachTaken(queue, run, [&](std::size_t taken) {
        archive_entry* entry = nullptr;
        while (headersRead <= queue.files[taken].index) {
            const std::lock_guard lock(queue.headers);
            const int status = archive_read_next_header(reader.get(), &entry);
            if (!headerReadAsSuch(status, entry)) {
                queue.fail(taken, Kind::Damaged, reader.get());
                return false;
            }
            ++headersRead;
        }
        return writeTaken(queue, reader.get(), entry, taken);
    });
}

// Each file read by a reader of its own started at its own local header, so
// that no worker reads the headers of the files others took.
void readOwnHeaders(WorkQueue& queue)
{
    using Kind = ExtractionFailure::Kind;
    const std::size_t run = queue.next.fetch_add(1);
    if (run >= queue.runs.size())
        return;
    CompleteArchive source; // one window for the worker: neighbours share it
    if (!source.open(queue.archive))
        return queue.fail(queue.runs[run], Kind::ArchiveUnreadable, nullptr);
    WholeInflate inflate;
    forEachTaken(queue, run, [&](std::size_t taken) {
        Reader reader(archive_read_new(), archive_read_free);
        archive_read_support_format_zip_streamable(reader.get());
        source.startAt(*queue.files[taken].localHeaderOffset);
        archive_entry* entry = nullptr;
        bool read = source.attach(reader.get()) == ARCHIVE_OK;
        if (read) {
            const std::lock_guard lock(queue.headers);
            const int status = archive_read_next_header(reader.get(), &entry);
            read = headerReadAsSuch(status, entry);
        }
        if (!read) {
            queue.fail(taken, Kind::Damaged, reader.get());
            return false;
        }
        return writeTaken(queue, reader.get(), entry, taken, &source, &inflate);
    });
}

} // namespace

bool writeInParallel(const std::filesystem::path& archive, const std::vector<StagedFile>& files,
                     ExtractionFailure& failure, bool fromOwnHeaders)
{
    WorkQueue queue(archive, files);
    std::vector<std::int64_t> sizes;
    sizes.reserve(files.size());
    for (const StagedFile& file : files)
        sizes.push_back(file.declared);
    queue.runs = runsOf(sizes);
    // The work is decompressing and writing, and either keeps a core busy.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min({cores, std::size_t{4}, queue.runs.size()});
    const bool ownHeaders =
        fromOwnHeaders && std::all_of(files.begin(), files.end(), [](const StagedFile& file) {
            return file.localHeaderOffset.has_value();
        });
    {
        // The closes wait mostly (for the disk, or a scanner reading the
        // file), so there are a few more closers than writers.
        ClosingQueue closing(
            std::min<std::size_t>(2 * workers, 8), 16,
            [&queue](std::size_t order, ExtractionFailure why) { queue.fail(order, std::move(why)); });
        queue.closing = &closing;
        WorkerPool::shared().runOnEach(workers, [&queue, ownHeaders] {
            if (ownHeaders)
                readOwnHeaders(queue);
            else
                walkHeaders(queue);
        });
        closing.finish(); // every file closed, or its failure known, before anything is judged
    }
    if (queue.failedAt == SIZE_MAX)
        return true;
    failure = queue.failure;
    return false;
}

} // namespace kestrova::updater
