// modUnzip: patch extraction over the client folder, all or nothing (Descomprimir).
#include "modUnzip.h"

#include "ArchiveEntryName.h"
#include "AtomicFile.h"
#include "DiskSpace.h"
#include "FileAttributes.h"
#include "FileExchange.h"
#include "FileFlush.h"
#include "OemCodePage.h"
#include "SharedFileReader.h"
#include "StagingLock.h"
#include "Utf8Path.h"
#include "ZipDirectory.h"
#include "ZipEndRecord.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace kestrova::updater::modUnzip {

namespace {

using kestrova::pathFromUtf8;
using kestrova::utf8FromPath;

constexpr std::size_t kReadBlockSize = 1 << 20;
constexpr std::string_view kStagingPrefix = ".kestrova-unzip-";
constexpr std::uint16_t kEncrypted = 0x0001 | 0x0040; // general purpose flags: traditional or strong

std::filesystem::path lockFile(const std::filesystem::path& stagingRoot)
{
    return stagingRoot / "lock";
}

// Entry names are quoted in the player's message box; keep stray bytes out of it.
std::string printableName(std::string_view raw)
{
    std::string text;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        text += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
    return text;
}

std::string inGuillemets(std::string_view text)
{
    return "«" + std::string(text) + "»";
}

std::string libraryDetail(archive* reader)
{
    const char* text = archive_error_string(reader);
    return text ? std::string(" (") + text + ")" : std::string();
}

// Read-only files (as the Windows client may carry) cannot be deleted there
// until they are made writable again; elsewhere this changes nothing.
void makeWritable(const fs::path& path)
{
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                    ignored);
}

bool removeEntirely(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (!error)
        return true;
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        makeWritable(it->path());
    makeWritable(path);
    error.clear();
    fs::remove_all(path, error);
    return !error;
}

// Writes out a copy made by moveEntry(): every file and folder in it.
bool flushCopy(const fs::path& copy)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(copy, error)))
        return flushToDisk(copy);
    bool flushed = flushToDisk(copy);
    for (auto it = fs::recursive_directory_iterator(copy, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error))
            flushed = flushToDisk(it->path()) && flushed;
    }
    return flushed && !error;
}

/// Moves a file or a whole folder. A rename when both ends share a file
/// system; otherwise (a data folder the player moved to another disk and
/// left a link to) a copy next to `to`, written out to that disk and renamed
/// into place, after which `from` is removed. Either `to` holds everything
/// and `from` is gone, or nothing changed and `error` says why.
void moveEntry(const fs::path& from, const fs::path& to, std::error_code& error)
{
    error.clear();
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return;
    error.clear();
    const fs::path copy =
        to.parent_path() / (std::string(kStagingPrefix) + "copia-" + utf8FromPath(to.filename()));
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error && !flushCopy(copy))
        error = std::make_error_code(std::errc::io_error);
    if (!error)
        fs::rename(copy, to, error);
    if (error) {
        removeEntirely(copy);
        return;
    }
    flushToDisk(to.parent_path()); // the new name itself; the bytes are already out
    if (!removeEntirely(from)) {
        // Half a move is none: the original stays the only copy.
        error = std::make_error_code(std::errc::permission_denied);
        removeEntirely(to);
    }
}

/// A uniquely named hidden folder inside the target, on the same file system so
/// that moving a file out of it into place is a rename. Removed on destruction
/// unless `keep()` was called (it then holds the only copy of something).
class StagingFolder {
public:
    bool create(const fs::path& targetFolder, std::string& description)
    {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
            const fs::path candidate = targetFolder / (std::string(kStagingPrefix) + suffix);
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                m_root = candidate;
                // Held until the extraction ends: a second copy of the program
                // starting meanwhile leaves this folder alone.
                if (!m_lock.acquire(lockFile(m_root))) {
                    description =
                        "no se pudo preparar la carpeta temporal " + inGuillemets(utf8FromPath(m_root));
                    return false;
                }
                // The player never needs to see it, even while it exists.
                markHidden(m_root);
                fs::create_directory(newFiles(), error);
                if (!error)
                    fs::create_directory(previousFiles(), error);
                if (error) {
                    description = "no se pudo preparar la carpeta temporal: " + error.message();
                    return false;
                }
                return true;
            }
            if (error) {
                description = "no se pudo crear la carpeta temporal en " +
                              inGuillemets(utf8FromPath(targetFolder)) + ": " + error.message();
                return false;
            }
        }
        description = "no se pudo crear la carpeta temporal en " + inGuillemets(utf8FromPath(targetFolder));
        return false;
    }
    ~StagingFolder()
    {
        m_lock.release();
        if (!m_root.empty() && !m_keep)
            removeEntirely(m_root);
    }
    fs::path newFiles() const { return m_root / "new"; }
    fs::path previousFiles() const { return m_root / "old"; }
    const fs::path& root() const { return m_root; }
    void keep() { m_keep = true; }

private:
    fs::path m_root;
    bool m_keep = false;
    StagingLock m_lock;
};

struct PlannedEntry {
    std::string relativePath; // '/'-separated, checked
    bool isFolder = false;
};

/// Decides, entry by entry, whether the names of an archive can all live side
/// by side in one Windows folder: no name twice (letter case and separator
/// aside), no file where another entry needs a folder.
class NameTable {
public:
    bool add(const PlannedEntry& entry, std::string& conflict)
    {
        const std::string key = windowsCollisionKey(entry.relativePath);
        // The folders of the entry before, when they are this one's, are in already.
        const std::string_view folder = std::string_view(key).substr(0, key.rfind('/') + 1);
        const std::size_t first =
            folder.empty() || folder != m_lastFolder ? key.find('/') : std::string::npos;
        for (std::size_t slash = first; slash != std::string::npos; slash = key.find('/', slash + 1)) {
            const auto [it, inserted] = m_kinds.emplace(key.substr(0, slash), Kind::Folder);
            if (!inserted && it->second == Kind::File) {
                conflict = "usa como carpeta un archivo de otra entrada";
                return false;
            }
        }
        m_lastFolder = folder;
        const auto [it, inserted] = m_kinds.emplace(key, entry.isFolder ? Kind::Folder : Kind::File);
        if (!inserted && (it->second == Kind::File || !entry.isFolder)) {
            conflict = "nombre repetido en el archivo";
            return false;
        }
        return true;
    }

private:
    enum class Kind { File, Folder };
    std::map<std::string, Kind> m_kinds;
    std::string m_lastFolder; // with its trailing '/'; empty at the top
};

/// The complete archive as the reading library sees it, read through a
/// window of the file kept in memory: reading header after header, each a
/// seek and a short read, then mostly costs no call to the system. Data is
/// read a window at a time.
class ArchiveSource {
public:
    bool open(const fs::path& file)
    {
        std::error_code error;
        m_size = fs::file_size(file, error);
        return !error && m_file.open(file);
    }

    /// Opens `reader` on this source, which must outlive its use.
    int attach(archive* reader)
    {
        archive_read_set_callback_data(reader, this);
        archive_read_set_read_callback(reader, &ArchiveSource::read);
        archive_read_set_seek_callback(reader, &ArchiveSource::seek);
        archive_read_set_skip_callback(reader, &ArchiveSource::skip);
        return archive_read_open1(reader);
    }

    /// `size` bytes from `offset` (fewer at the file's end), valid until the
    /// next call. Not for a source attached to a reader.
    std::string_view bytesAt(std::uint64_t offset, std::size_t size)
    {
        if (!holds(offset, size))
            fill(offset);
        if (offset < m_windowStart || offset > m_windowStart + m_windowLength)
            return {};
        const auto at = static_cast<std::size_t>(offset - m_windowStart);
        return std::string_view(m_window.data() + at, std::min(size, m_windowLength - at));
    }

private:
    static constexpr std::size_t kWindow = 256 * 1024;

    bool holds(std::uint64_t offset, std::size_t size) const
    {
        return offset >= m_windowStart && offset + size <= m_windowStart + m_windowLength;
    }

    void fill(std::uint64_t offset)
    {
        m_windowStart = offset;
        m_windowLength = 0;
        const std::int64_t got = m_file.readAt(offset, m_window.data(), m_window.size());
        m_windowLength = got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    static la_ssize_t read(archive*, void* data, const void** buffer)
    {
        auto& self = *static_cast<ArchiveSource*>(data);
        if (!self.holds(self.m_position, 1)) {
            const std::int64_t got =
                self.m_file.readAt(self.m_position, self.m_window.data(), self.m_window.size());
            if (got < 0)
                return -1;
            self.m_windowStart = self.m_position;
            self.m_windowLength = static_cast<std::size_t>(got);
            if (got == 0)
                return 0;
        }
        const auto at = static_cast<std::size_t>(self.m_position - self.m_windowStart);
        *buffer = self.m_window.data() + at;
        const std::size_t size = self.m_windowLength - at;
        self.m_position += size;
        return static_cast<la_ssize_t>(size);
    }

    static la_int64_t seek(archive*, void* data, la_int64_t offset, int whence)
    {
        auto& self = *static_cast<ArchiveSource*>(data);
        const auto base = whence == SEEK_SET   ? la_int64_t{0}
                          : whence == SEEK_CUR ? static_cast<la_int64_t>(self.m_position)
                                               : static_cast<la_int64_t>(self.m_size);
        if (offset < -base)
            return ARCHIVE_FATAL;
        self.m_position = static_cast<std::uint64_t>(base + offset);
        return static_cast<la_int64_t>(self.m_position);
    }

    static la_int64_t skip(archive*, void* data, la_int64_t request)
    {
        auto& self = *static_cast<ArchiveSource*>(data);
        const std::uint64_t left = self.m_size > self.m_position ? self.m_size - self.m_position : 0;
        const auto skipped =
            std::min<std::uint64_t>(left, request > 0 ? static_cast<std::uint64_t>(request) : 0);
        self.m_position += skipped;
        return static_cast<la_int64_t>(skipped);
    }

    SharedFileReader m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
    std::vector<char> m_window = std::vector<char>(kWindow);
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
};

/// A file entry as the first pass over the headers admitted it.
struct StagedFile {
    std::uint64_t index = 0; // place in the directory, from 0
    std::string storedName;  // the reader's name for it, to be met again
    std::string relativePath;
    fs::path file;
    la_int64_t declared = -1;
    la_int64_t limit = -1; // without a declared size: at most this many bytes
    std::optional<std::time_t> modified;

    std::string label() const { return "entrada " + inGuillemets(relativePath); }
};

/// What writeFile() wrote.
struct WrittenData {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

/// Writes the data of the entry `reader` has just read the header of, and
/// says in `written` how much and its CRC-32 when asked. Stops early,
/// saying nothing, once `cancelled` (an earlier file failed).
template <typename Cancelled>
bool writeFile(archive* reader, const StagedFile& staged, const Cancelled& cancelled,
               std::string& description, WrittenData* writtenData = nullptr)
{
    const auto label = [&staged] { return staged.label(); };
    std::ofstream out(staged.file, std::ios::binary | std::ios::trunc);
    if (!out) {
        description = label() + ": no se pudo escribir";
        return false;
    }
    const la_int64_t declared = staged.declared;
    const la_int64_t limit = declared >= 0 ? declared : staged.limit;
    la_int64_t written = 0;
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
            description = label() + ": datos dañados" + libraryDetail(reader);
            return false;
        }
        if (offset != written) {
            description = label() + ": datos fuera de orden";
            return false;
        }
        // A bomb or a lying header must not fill the disk before the check at the end.
        if (limit >= 0 && written + static_cast<la_int64_t>(size) > limit) {
            description = label() + ": contiene más datos de los que declara";
            return false;
        }
        out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
        if (writtenData)
            writtenData->crc = static_cast<std::uint32_t>(
                ::crc32_z(writtenData->crc, static_cast<const Bytef*>(block), static_cast<z_size_t>(size)));
        if (!out) {
            description = label() + ": no se pudo escribir";
            return false;
        }
        written += static_cast<la_int64_t>(size);
    }
    out.close();
    if (!out) {
        description = label() + ": no se pudo escribir";
        return false;
    }
    if (declared >= 0 && written != declared) {
        description = label() + ": contiene menos datos de los que declara";
        return false;
    }
    if (writtenData)
        writtenData->size = static_cast<std::uint64_t>(written);
    if (staged.modified) {
        const auto stored = std::chrono::system_clock::from_time_t(*staged.modified);
        std::error_code ignored; // the date is a courtesy; the bytes are what matter
        fs::last_write_time(staged.file, std::chrono::file_clock::from_sys(stored), ignored);
    }
    return true;
}

// Everything that can be known from the header is checked before a byte is written.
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
    const bool emptyFile =
        type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) == 0;
    if (type == AE_IFDIR || (name.namesFolder && emptyFile)) {
        planned.isFolder = true;
    } else if (name.relativePath.empty()) {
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
    staged.declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    if (archive_entry_mtime_is_set(entry))
        staged.modified = archive_entry_mtime(entry);
    return staged;
}

/// Creates folders below the staging folder's "new", each once, and keeps
/// the list of those it created.
class FolderMaker {
public:
    explicit FolderMaker(fs::path root) : m_root(std::move(root)) {}

    bool ensure(const fs::path& folder, std::string& description)
    {
        if (folder.native() == m_last.native() || m_created.contains(folder))
            return true;
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            description = "no se pudo crear la carpeta temporal " + inGuillemets(utf8FromPath(folder)) +
                          ": " + error.message();
            return false;
        }
        for (fs::path each = folder; each != m_root && m_created.insert(each).second;
             each = each.parent_path()) {
        }
        m_last = folder;
        return true;
    }
    const std::set<fs::path>& created() const { return m_created; }

private:
    fs::path m_root;
    std::set<fs::path> m_created;
    fs::path m_last; // the folder asked for last, which exists
};

/// What the early staging wrote of one file entry, to be matched against the
/// archive's directory once the archive is complete.
struct StreamedFile {
    std::string storedName;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

/// An entry the early staging took, in the order of the local headers;
/// for a folder, `written` holds only the name.
struct StreamedEntry {
    PlannedEntry planned;
    StreamedFile written;
};

// Printable ASCII only: read the same whatever the archive says of its names' encoding.
bool plainName(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

/// Reads the archive while it downloads, one local header after another,
/// and writes each file entry where the extraction of the complete archive
/// stages it. It stops at the first entry it cannot take as it comes (a name
/// that is not plain ASCII, a size known only after the data, anything the
/// extraction refuses, no room left above the disk reserve): that entry and
/// those after it wait for the complete archive.
class EarlyStage final : public EarlyStaging {
public:
    explicit EarlyStage(const fs::path& download) : m_download(download) {}
    ~EarlyStage() override { stop(); }
    EarlyStage(const EarlyStage&) = delete;
    EarlyStage& operator=(const EarlyStage&) = delete;

    bool start(const fs::path& root)
    {
        std::string ignored;
        if (!m_file.open(m_download) || !m_staging.create(root, ignored))
            return false;
        m_folders.emplace(m_staging.newFiles());
        m_thread = std::thread([this] {
            run();
            m_ended = true;
        });
        return true;
    }

    void bytesArrived(std::int64_t bytes) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_available = std::max(m_available, bytes);
        }
        m_wake.notify_all();
    }

    void downloadComplete() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_complete = true;
        }
        m_wake.notify_all();
    }

    /// Stops reading, an entry being written left unfinished, and waits for
    /// the reader to end. What follows reads what it wrote.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    /// What it has written so far: the file entries written whole, by their
    /// checked path, and the one it is writing.
    struct Progress {
        std::map<std::string, StreamedFile> files;
        std::optional<std::string> writing;
    };

    /// Asks it to end once the entry it is writing is done (that entry
    /// would otherwise be written again from its start) and says how far it
    /// is. join() waits for that end.
    Progress finishEntry()
    {
        m_lastEntry = true;
        const std::lock_guard lock(m_mutex);
        return {m_files, m_unfinished};
    }

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    /// Whether its reader has ended by itself (at the directory, or at an
    /// entry it could not take); join() then returns at once.
    bool endedByItself() const { return m_ended; }

    StagingFolder& staging() { return m_staging; }
    /// The file entries written whole, by their checked path. Once stopped.
    const std::map<std::string, StreamedFile>& files() const { return m_files; }
    /// Every entry taken, folders too, in the archive's order. Once stopped.
    const std::vector<StreamedEntry>& entries() const { return m_entries; }
    /// Whether it took every entry up to the archive's directory and ended
    /// there by itself. Once stopped.
    bool tookEveryEntry() const { return m_tookEveryEntry; }
    const std::set<fs::path>& folders() const { return m_folders->created(); }
    /// The file (its checked path) being written when it stopped.
    const std::optional<std::string>& unfinished() const { return m_unfinished; }
    /// So far: it may still be writing.
    std::uint64_t bytesWritten() const { return m_bytes; }

private:
    // Writing aside pays while the download is slower than one writer. On a
    // faster link the archive is complete soon, and writing it then with
    // every core does better than a writer taking a core from the download
    // meanwhile: nothing is written aside while the download runs faster.
    bool worthStarting()
    {
        constexpr double kFastLink = 100.0 * 1024 * 1024; // bytes per second
        const auto started = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopped || m_complete; });
            if (m_stopped || m_complete)
                return false;
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            if (static_cast<double>(m_available) < kFastLink * elapsed.count())
                return true;
        }
    }

    void run()
    {
        if (!worthStarting())
            return;
        std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
        archive_read_support_format_zip_streamable(reader.get());
        if (archive_read_open(reader.get(), this, nullptr, &EarlyStage::readMore, nullptr) != ARCHIVE_OK)
            return;
        NameTable names;
        std::string ignored;
        for (;;) {
            archive_entry* entry = nullptr;
            if (m_lastEntry)
                return;
            // The end: the archive's directory, a stop, or an entry it cannot read.
            if (const int status = archive_read_next_header(reader.get(), &entry); status != ARCHIVE_OK) {
                m_tookEveryEntry = status == ARCHIVE_EOF && !m_stopped;
                return;
            }
            const char* stored = archive_entry_pathname(entry);
            PlannedEntry planned;
            if (!stored || !plainName(stored) || !admitEntry(entry, std::string(stored), planned, ignored) ||
                !names.add(planned, ignored))
                return;
            const fs::path path = m_staging.newFiles() / pathFromUtf8(planned.relativePath);
            if (planned.relativePath.empty() || planned.isFolder) {
                if (!planned.relativePath.empty() && !m_folders->ensure(path, ignored))
                    return;
                m_entries.push_back({planned, {stored}});
                continue;
            }
            // Never more than the disk holds above its reserve, also for
            // an entry whose size comes only after its data.
            StagedFile staged = stagedFileOf(entry, 0, planned, path);
            const std::optional<std::uint64_t> room = roomAboveReserve();
            if (!room || (staged.declared >= 0 && static_cast<std::uint64_t>(staged.declared) > *room) ||
                !m_folders->ensure(path.parent_path(), ignored))
                return;
            staged.limit = static_cast<la_int64_t>(std::min<std::uint64_t>(*room, INT64_MAX));
            {
                const std::lock_guard lock(m_mutex);
                m_unfinished = planned.relativePath;
            }
            WrittenData written;
            if (!writeFile(
                    reader.get(), staged, [this] { return m_stopped.load(); }, ignored, &written))
                return;
            m_bytes += written.size;
            const StreamedFile file{stored, written.size, written.crc};
            m_entries.push_back({planned, file});
            const std::lock_guard lock(m_mutex);
            m_unfinished.reset();
            m_files[planned.relativePath] = file;
        }
    }

    // What the disk holds above its reserve; nothing when that cannot be read.
    std::optional<std::uint64_t> roomAboveReserve() const
    {
        std::error_code error;
        const fs::space_info space = fs::space(m_staging.root(), error);
        if (error)
            return std::nullopt;
        const std::uintmax_t reserve = diskReserve(space.capacity);
        return space.available > reserve ? space.available - reserve : 0;
    }

    // The reader's source: the download as far as it has come, waiting for
    // more until the download is complete.
    static la_ssize_t readMore(archive*, void* data, const void** buffer)
    {
        auto& self = *static_cast<EarlyStage*>(data);
        for (;;) {
            if (self.m_stopped)
                return -1;
            std::int64_t available = 0;
            bool complete = false;
            {
                const std::lock_guard lock(self.m_mutex);
                available = self.m_available;
                complete = self.m_complete;
            }
            const std::int64_t got =
                self.m_file.readAt(self.m_position, self.m_buffer.data(), self.m_buffer.size());
            if (got > 0) {
                self.m_position += static_cast<std::uint64_t>(got);
                *buffer = self.m_buffer.data();
                return static_cast<la_ssize_t>(got);
            }
            if (got < 0)
                return -1;
            if (complete)
                return 0;
            // Bytes said to be written before this read are missing: the
            // file is not the download any more.
            if (available > static_cast<std::int64_t>(self.m_position))
                return -1;
            std::unique_lock lock(self.m_mutex);
            self.m_wake.wait_for(lock, std::chrono::milliseconds(200), [&self] {
                return self.m_stopped || self.m_complete ||
                       self.m_available > static_cast<std::int64_t>(self.m_position);
            });
        }
    }

    fs::path m_download;
    SharedFileReader m_file;
    StagingFolder m_staging;
    std::optional<FolderMaker> m_folders;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::int64_t m_available = 0; // guarded by m_mutex
    bool m_complete = false;      // guarded by m_mutex
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_lastEntry{false};
    // The reader's own.
    std::uint64_t m_position = 0;
    std::vector<char> m_buffer = std::vector<char>(kReadBlockSize);
    std::map<std::string, StreamedFile> m_files; // guarded by m_mutex while it runs
    std::optional<std::string> m_unfinished;     // guarded by m_mutex while it runs
    std::vector<StreamedEntry> m_entries;
    bool m_tookEveryEntry = false;
    std::atomic<bool> m_ended{false};
    std::atomic<std::uint64_t> m_bytes{0};
};

/// Reads the archive and writes each entry under the staging folder.
class StagingExtractor {
public:
    /// With `early`, a file it wrote whole is kept when the directory lists
    /// it with the same size and CRC-32; the rest of what it wrote goes.
    StagingExtractor(const fs::path& archivePath, const fs::path& stagingFolder, EarlyStage* early)
        : m_archivePath(archivePath), m_staging(stagingFolder),
          m_reader(archive_read_new(), archive_read_free), m_folders(stagingFolder), m_early(early)
    {
    }

    bool run(std::vector<PlannedEntry>& plan, std::string& description)
    {
        // Only the seekable reader: it starts from the central directory at the
        // archive's end, so a cut or damaged end is refused before anything is
        // written, and local entries the directory does not list are never seen.
        archive_read_support_format_zip_seekable(m_reader.get());
        const std::optional<ZipEndRecord> end = readEndRecord();
        if (!end || !open()) {
            description = archiveName() + " no es un archivo zip completo" + libraryDetail(m_reader.get());
            return false;
        }
        const std::optional<std::vector<ZipDirectoryEntry>> listed = readDirectory(*end, description);
        if (!listed)
            return false;
        // The local headers are read beside the first pass, which writes
        // nothing but folders; no file is written before both are done, and
        // what the headers say wrong is what is reported.
        std::string headersProblem;
        bool headersFine = false;
        std::thread headerCheck([&] { headersFine = checkEntries(*listed, headersProblem); });
        // When the early staging took the whole archive, its entries are
        // the plan once they match the directory one for one.
        const bool early = takesTheWholeArchive(plan);
        const bool passed = early || planFromDirectory(plan) || firstPass(*end, plan, description);
        headerCheck.join();
        if (!headersFine) {
            description = headersProblem;
            return false;
        }
        if (early && m_localHeadersAgree) {
            keptFiles = m_early->files().size();
            return true;
        }
        if (early) {
            // A local header says otherwise than the directory: the reader decides.
            plan.clear();
            if (!firstPass(*end, plan, description))
                return false;
        } else if (!passed) {
            return false;
        }
        if (!m_early)
            return writeFiles(m_files, description);
        std::optional<StagedFile> pending = takeEarlyFiles();
        if (!writeFiles(m_files, description))
            return false;
        // The entry it was writing, once it is done with it.
        m_early->join();
        if (pending && !confirmedEarly(m_early->files(), *pending)) {
            m_files = {*pending};
            if (!writeFiles(m_files, description))
                return false;
        } else if (pending) {
            ++keptFiles;
        }
        removeUnconfirmed(plan);
        return true;
    }

    std::size_t keptFiles = 0; ///< files of the early staging used as they were

private:
    // The plan and the files to write straight from the directory, when
    // every entry is listed plainly (plainlyListedAsFolder) under a name the
    // checks accept. The workers then read the entries' data and dates with the reader as
    // always. Anything else (and whatever is to be refused, which the reader
    // then words) is left to firstPass(), with nothing done here.
    bool planFromDirectory(std::vector<PlannedEntry>& plan)
    {
        NameTable names;
        std::vector<PlannedEntry> planned;
        std::vector<StagedFile> files;
        for (std::size_t i = 0; i < m_listed.size(); ++i) {
            const ZipDirectoryEntry& listed = m_listed[i];
            const std::optional<bool> folder = plainlyListedAsFolder(i);
            const ArchiveEntryName name = ArchiveEntryName::check(listed.name);
            if (!folder || !name.accepted)
                return false;
            PlannedEntry entry;
            entry.relativePath = name.relativePath;
            entry.isFolder = *folder || (name.namesFolder && listed.uncompressedSize == 0);
            std::string conflict;
            if ((!entry.isFolder && (name.namesFolder || name.relativePath.empty())) ||
                !names.add(entry, conflict))
                return false;
            if (entry.relativePath.empty())
                continue;
            if (!entry.isFolder) {
                StagedFile staged;
                staged.index = i;
                staged.storedName = listed.name;
                staged.relativePath = entry.relativePath;
                staged.file = m_staging / pathFromUtf8(entry.relativePath);
                staged.declared =
                    static_cast<la_int64_t>(std::min<std::uint64_t>(listed.uncompressedSize, INT64_MAX));
                files.push_back(std::move(staged));
            }
            planned.push_back(std::move(entry));
        }
        // Every folder exists before the workers start: they only write files.
        std::string ignored;
        for (const PlannedEntry& entry : planned) {
            const fs::path path = m_staging / pathFromUtf8(entry.relativePath);
            if (!m_folders.ensure(entry.isFolder ? path : path.parent_path(), ignored))
                return false;
        }
        plan.insert(plan.end(), planned.begin(), planned.end());
        m_files = std::move(files);
        return true;
    }

    /// Reads the headers the directory lists, in its order; the plan and the
    /// files to write in m_files. False with the first refusal.
    bool firstPass(const ZipEndRecord& end, std::vector<PlannedEntry>& plan, std::string& description)
    {
        NameTable names;
        std::uint64_t entriesRead = 0;
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(m_reader.get(), &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status != ARCHIVE_OK) {
                description = archiveName() +
                              (entriesRead == 0 ? " no es un archivo zip completo" : " está dañado") +
                              libraryDetail(m_reader.get());
                return false;
            }
            ++entriesRead;
            PlannedEntry planned;
            std::string refusal;
            if (!admit(entry, planned, refusal) || !names.add(planned, refusal)) {
                description = entryLabel(entry) + " rechazada: " + refusal;
                return false;
            }
            if (planned.relativePath.empty())
                continue; // "./": the target folder itself, which exists
            if (planned.isFolder) {
                if (!m_folders.ensure(m_staging / pathFromUtf8(planned.relativePath), description))
                    return false;
            } else {
                // Every folder exists before the workers start: they only write files.
                const fs::path file = m_staging / pathFromUtf8(planned.relativePath);
                if (!m_folders.ensure(file.parent_path(), description))
                    return false;
                m_files.push_back(stagedFileOf(entry, entriesRead - 1, planned, file));
            }
            plan.push_back(std::move(planned));
        }
        if (archive_read_close(m_reader.get()) != ARCHIVE_OK) {
            description = archiveName() + " está dañado" + libraryDetail(m_reader.get());
            return false;
        }
        // The reader walks the directory it found; an end record that counts
        // otherwise means part of the archive is missing or damaged.
        if (end.entryCount != entriesRead) {
            description = archiveName() + " está dañado (el final del archivo anuncia " +
                          std::to_string(end.entryCount) + " entradas y el directorio tiene " +
                          std::to_string(entriesRead) + ")";
            return false;
        }
        return true;
    }

    // The early staging's entries as the plan, with nothing left to write:
    // only when it ended by itself at the archive's directory and every
    // entry the directory lists, in the order of the local headers, is the
    // one it took under the same plain name, of the same kind, a file with
    // the same size and CRC-32. Anything else, and the reader decides.
    bool takesTheWholeArchive(std::vector<PlannedEntry>& plan)
    {
        if (!m_early || !m_early->endedByItself())
            return false;
        m_early->join();
        const std::vector<StreamedEntry>& taken = m_early->entries();
        if (!m_early->tookEveryEntry() || taken.size() != m_listed.size())
            return false;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const ZipDirectoryEntry& listed = m_listed[i];
            const StreamedEntry& entry = taken[i];
            if (listed.name != entry.written.storedName ||
                plainlyListedAsFolder(i) != std::optional<bool>(entry.planned.isFolder))
                return false;
            if (!entry.planned.isFolder &&
                (listed.uncompressedSize != entry.written.size || listed.crc32 != entry.written.crc))
                return false;
        }
        for (const StreamedEntry& entry : taken)
            if (!entry.planned.relativePath.empty())
                plan.push_back(entry.planned);
        return true;
    }

    // Whether the i-th entry of the directory is a folder, when it is listed
    // plainly: a printable ASCII name without backslashes, not encrypted, at
    // a local header of its own, a file or a folder. Nothing otherwise.
    std::optional<bool> plainlyListedAsFolder(std::size_t i) const
    {
        const ZipDirectoryEntry& listed = m_listed[i];
        if ((i > 0 && m_listed[i - 1].localHeaderOffset == listed.localHeaderOffset) ||
            !plainName(listed.name) || listed.name.find('\\') != std::string::npos ||
            (listed.flags & kEncrypted) != 0)
            return std::nullopt;
        return listedAsFolder(listed);
    }

    // Whether the directory makes an entry a folder, as the reader reads its
    // system and attributes; nothing for a kind other than file or folder.
    static std::optional<bool> listedAsFolder(const ZipDirectoryEntry& listed)
    {
        constexpr std::uint32_t kTypeBits = 0170000, kFolder = 0040000, kFile = 0100000, kPipe = 0010000;
        const bool slash = !listed.name.empty() && listed.name.back() == '/';
        switch (listed.madeBy >> 8) {
        case 3: { // Unix: the mode in the high half
            const std::uint32_t type = (listed.externalAttributes >> 16) & kTypeBits;
            if (type == kFolder)
                return true;
            if (type == 0 || type == kFile || type == kPipe)
                return slash;
            return std::nullopt;
        }
        case 0: // MS-DOS: the folder attribute
            return (listed.externalAttributes & 0x10) != 0 || slash;
        default:
            return slash;
        }
    }

    // Whether the early staging wrote `file` whole: the same name, and the
    // size and CRC-32 the directory lists for the entry.
    bool confirmedEarly(const std::map<std::string, StreamedFile>& early, const StagedFile& file) const
    {
        const auto written = early.find(file.relativePath);
        return written != early.end() && file.index < m_listed.size() &&
               written->second.storedName == file.storedName &&
               written->second.size == m_listed[file.index].uncompressedSize &&
               written->second.crc == m_listed[file.index].crc32;
    }

    // Asks the early staging to end after the entry it is on (it went on
    // while the archive was read, and is seldom more than a few files behind
    // once the download is complete) and takes out of m_files those it
    // confirmably wrote, and the one it is writing, which is returned: the
    // workers write the others meanwhile.
    std::optional<StagedFile> takeEarlyFiles()
    {
        const EarlyStage::Progress progress = m_early->finishEntry();
        std::optional<StagedFile> pending;
        std::erase_if(m_files, [&](const StagedFile& file) {
            if (progress.writing == file.relativePath) {
                pending = file;
                return true;
            }
            const bool confirmed = confirmedEarly(progress.files, file);
            keptFiles += confirmed ? 1 : 0;
            return confirmed;
        });
        return pending;
    }

    // Once the early staging has ended: what it wrote that the plan does not
    // hold goes (a file of an entry the directory does not list, a folder no
    // planned entry needs, a file it was writing when stopped): anything left
    // would be placed with the folder that holds it. Planned files it did
    // not confirm were written again by the workers.
    void removeUnconfirmed(const std::vector<PlannedEntry>& plan) const
    {
        std::unordered_set<std::string_view> planned;
        for (const PlannedEntry& entry : plan)
            if (!entry.isFolder)
                planned.insert(entry.relativePath);
        std::error_code ignored;
        for (const auto& [path, written] : m_early->files())
            if (!planned.contains(path))
                fs::remove(m_staging / pathFromUtf8(path), ignored);
        if (const auto& unfinished = m_early->unfinished(); unfinished && !planned.contains(*unfinished))
            fs::remove(m_staging / pathFromUtf8(*unfinished), ignored);
        for (const fs::path& folder : m_early->folders())
            if (!m_folders.created().contains(folder))
                removeEntirely(folder);
    }

    /// What the workers share: the next run of files to take, and the first file (in
    /// the archive's order) that failed. Files before a failure are still
    /// finished, so the failure reported is always the archive's first.
    struct WorkQueue {
        std::vector<std::size_t> runs;    // where each run of files starts
        std::atomic<std::size_t> next{0}; // the next run to take
        std::atomic<std::size_t> failedAt{SIZE_MAX};
        std::mutex mutex;
        std::string failure;
        // libarchive turns an entry's DOS date into a time with mktime(),
        // which glibc guards with a lock of its own that thread checkers
        // cannot see. Headers are short work, so readers take them one at a
        // time.
        std::mutex headers;

        void fail(std::size_t at, std::string description)
        {
            const std::lock_guard lock(mutex);
            if (at < failedAt) {
                failedAt = at;
                failure = std::move(description);
            }
        }
        bool cancelled(std::size_t at) const { return failedAt < at; }
    };

    // The data of the files, by as many workers as the machine has cores
    // (up to four), each with its own reader: the work is decompressing and
    // writing, and either keeps a core busy. A worker takes the next run of
    // files not yet taken: a few neighbours at a time (one folder's files,
    // mostly), so that two workers seldom add names to the same folder at
    // once, which the file system does one at a time; a large file is a run
    // of its own, so large and small files spread evenly. A reader only moves
    // forward, skipping the entries others took.
    bool writeFiles(const std::vector<StagedFile>& files, std::string& description)
    {
        WorkQueue queue;
        queue.runs = runsOf(files);
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t workers = std::min({cores, std::size_t{4}, queue.runs.size()});
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < workers; ++i)
            threads.emplace_back([&] { writeShare(files, queue); });
        if (workers > 0)
            writeShare(files, queue);
        for (std::thread& thread : threads)
            thread.join();
        if (queue.failedAt == SIZE_MAX)
            return true;
        description = queue.failure;
        return false;
    }

    // Where each run starts, in `files`: up to 64 files or 1 MiB of data.
    static std::vector<std::size_t> runsOf(const std::vector<StagedFile>& files)
    {
        constexpr std::size_t kRunFiles = 64;
        constexpr la_int64_t kRunBytes = 1 << 20;
        std::vector<std::size_t> starts;
        la_int64_t bytes = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (starts.empty() || i - starts.back() == kRunFiles || bytes >= kRunBytes) {
                starts.push_back(i);
                bytes = 0;
            }
            bytes += std::max<la_int64_t>(files[i].declared, 0);
        }
        return starts;
    }

    void writeShare(const std::vector<StagedFile>& files, WorkQueue& queue) const
    {
        std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
        archive_read_support_format_zip_seekable(reader.get());
        std::size_t run = queue.next.fetch_add(1);
        if (run >= queue.runs.size())
            return;
        ArchiveSource source;
        if (!source.open(m_archivePath) || source.attach(reader.get()) != ARCHIVE_OK)
            return queue.fail(queue.runs[run],
                              archiveName() + " no se pudo leer" + libraryDetail(reader.get()));
        std::uint64_t headersRead = 0;
        for (; run < queue.runs.size(); run = queue.next.fetch_add(1)) {
            const std::size_t end = run + 1 < queue.runs.size() ? queue.runs[run + 1] : files.size();
            for (std::size_t taken = queue.runs[run]; taken < end; ++taken) {
                if (queue.cancelled(taken))
                    return;
                const StagedFile& staged = files[taken];
                archive_entry* entry = nullptr;
                while (headersRead <= staged.index) {
                    const std::lock_guard lock(queue.headers);
                    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK)
                        return queue.fail(taken,
                                          archiveName() + " está dañado" + libraryDetail(reader.get()));
                    ++headersRead;
                }
                // The same reader over the same file meets the same entries; anything
                // else means the archive changed under us.
                const char* stored = archive_entry_pathname(entry);
                if (staged.storedName != (stored ? stored : ""))
                    return queue.fail(taken, archiveName() + " cambió durante la extracción");
                // The date as this reader reads it (the directory's plan has none).
                StagedFile dated = staged;
                dated.modified.reset();
                if (archive_entry_mtime_is_set(entry))
                    dated.modified = archive_entry_mtime(entry);
                std::string failure;
                if (!writeFile(
                        reader.get(), dated, [&queue, taken] { return queue.cancelled(taken); }, failure)) {
                    if (!failure.empty())
                        queue.fail(taken, std::move(failure));
                    return;
                }
            }
        }
    }

    bool open() { return m_source.open(m_archivePath) && m_source.attach(m_reader.get()) == ARCHIVE_OK; }

    std::optional<ZipEndRecord> readEndRecord() const
    {
        std::ifstream in(m_archivePath, std::ios::binary | std::ios::ate);
        const std::streamoff size = in.tellg();
        if (!in || size < 0)
            return std::nullopt;
        const std::streamoff start =
            std::max<std::streamoff>(0, size - static_cast<std::streamoff>(ZipEndRecord::kTailSize));
        std::string tail(static_cast<std::size_t>(size - start), '\0');
        in.seekg(start);
        if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
            return std::nullopt;
        return ZipEndRecord::find(tail, static_cast<std::uint64_t>(start));
    }

    std::string archiveName() const { return inGuillemets(utf8FromPath(m_archivePath.filename())); }

    // The archive's directory: read whole, its entries counted as the end
    // record says, the names it marks as OEM code page remembered.
    std::optional<std::vector<ZipDirectoryEntry>> readDirectory(const ZipEndRecord& end,
                                                                std::string& description)
    {
        std::ifstream in(m_archivePath, std::ios::binary);
        std::string directory(static_cast<std::size_t>(end.directorySize), '\0');
        in.seekg(static_cast<std::streamoff>(end.directoryOffset));
        auto entries = in.read(directory.data(), static_cast<std::streamsize>(directory.size()))
                           ? parseZipDirectory(directory)
                           : std::nullopt;
        if (!entries) {
            description = archiveName() + " no es un archivo zip completo (directorio central ilegible)";
            return std::nullopt;
        }
        if (entries->size() != end.entryCount) {
            description = archiveName() + " está dañado (el final del archivo anuncia " +
                          std::to_string(end.entryCount) + " entradas y el directorio tiene " +
                          std::to_string(entries->size()) + ")";
            return std::nullopt;
        }
        for (const ZipDirectoryEntry& entry : *entries)
            if (!zipNameIsUtf8(entry))
                rememberOemName(entry.name);
        m_listed = *entries;
        std::stable_sort(m_listed.begin(), m_listed.end(), [](const auto& a, const auto& b) {
            return a.localHeaderOffset < b.localHeaderOffset;
        });
        return entries;
    }

    // Before a byte is written: every local header names the entry the
    // directory lists (the reader writes under the local name, tools list the
    // directory's), every method is one the library decodes, and the
    // declared sizes together fit on the disk.
    bool checkEntries(const std::vector<ZipDirectoryEntry>& entries, std::string& description)
    {
        ArchiveSource headers;
        if (!headers.open(m_archivePath)) {
            description = archiveName() + " no se pudo leer";
            return false;
        }
        std::uint64_t total = 0;
        for (const ZipDirectoryEntry& entry : entries) {
            const auto label = [&entry] { return "entrada " + inGuillemets(printableName(entry.name)); };
            const auto local = readLocalHeader(headers, entry.localHeaderOffset);
            if (!local) {
                description = label() + " rechazada: falta su cabecera local";
                return false;
            }
            if (const std::string mismatch = zipHeaderMismatch(entry, *local); !mismatch.empty()) {
                description = label() + " rechazada: " + mismatch;
                return false;
            }
            // What a reader going header by header takes for the entry is
            // what the directory lists: each of the CRC-32 and the sizes in
            // the local header is the directory's or left open (0, or all
            // ones for a size given elsewhere), as the reader itself demands.
            const auto agrees = [](std::uint64_t local, std::uint64_t listed, bool size) {
                return local == 0 || local == listed || (size && local == 0xFFFFFFFFu);
            };
            if (!agrees(local->crc32, entry.crc32, false) ||
                !agrees(local->compressedSize, entry.compressedSize, true) ||
                !agrees(local->uncompressedSize, entry.uncompressedSize, true))
                m_localHeadersAgree = false;
            if (!libraryDecodes(entry.method)) {
                description = label() + " rechazada: usa el método de compresión " +
                              zipMethodName(entry.method) +
                              ", que este programa no puede leer; cree el parche con el método Deflate";
                return false;
            }
            total = entry.uncompressedSize > UINT64_MAX - total ? UINT64_MAX : total + entry.uncompressedSize;
        }
        // What was written early is already on the disk.
        if (m_early)
            total -= std::min(total, m_early->bytesWritten());
        if (!fitsWithReserve(m_staging, total)) {
            description = "no hay espacio suficiente en el disco para extraer " + archiveName() + " (" +
                          std::to_string(total / (1024 * 1024) + 1) + " MB)";
            return false;
        }
        return true;
    }

    // The reader stores a name without the UTF-8 flag as its bytes (it
    // converts nothing under a UTF-8 or "C" locale), turning a name with only
    // backslashes into one with slashes on the way; both forms are looked up.
    void rememberOemName(const std::string& stored)
    {
        m_oemNames.insert(stored);
        if (stored.find('/') == std::string::npos && stored.find('\\') != std::string::npos) {
            std::string slashes = stored;
            std::replace(slashes.begin(), slashes.end(), '\\', '/');
            m_oemNames.insert(slashes);
        }
    }

    // A name with the UTF-8 flag or a matching Unicode Path field is UTF-8 (the
    // reader picks those); any other is in the OEM code page, never refused
    // for its bytes.
    std::optional<std::string> nameOf(archive_entry* entry) const
    {
        const char* stored = archive_entry_pathname(entry);
        // Printable ASCII reads the same in UTF-8 and every OEM code page.
        if (stored && plainName(stored))
            return std::string(stored);
        if (stored && m_oemNames.contains(stored))
            return oemCodePageToUtf8(stored);
        if (const char* utf8 = archive_entry_pathname_utf8(entry))
            return std::string(utf8);
        return std::nullopt;
    }

    // The zip methods this build of libarchive can decode: Deflate needs
    // zlib, BZip2 libbz2, LZMA and XZ liblzma, Zstandard libzstd; PPMd and
    // WinZip's AES framing are its own (an encrypted entry is refused later,
    // as such). Deflate64, Implode and the like it never reads.
    static bool libraryDecodes(std::uint16_t method)
    {
        switch (method) {
        case 0:
        case 98:
        case 99:
            return true;
        case 8:
            return archive_zlib_version() != nullptr;
        case 12:
            return archive_bzlib_version() != nullptr;
        case 14:
        case 95:
            return archive_liblzma_version() != nullptr;
        case 93:
            return archive_libzstd_version() != nullptr;
        default:
            return false;
        }
    }

    static std::optional<ZipLocalHeader> readLocalHeader(ArchiveSource& in, std::uint64_t offset)
    {
        const auto size = zipLocalHeaderSize(in.bytesAt(offset, kZipLocalHeaderFixedSize));
        if (!size)
            return std::nullopt;
        return parseZipLocalHeader(in.bytesAt(offset, *size));
    }

    std::string entryLabel(archive_entry* entry) const
    {
        const std::optional<std::string> name = nameOf(entry);
        return "entrada " + inGuillemets(printableName(name ? *name : "?"));
    }

    bool admit(archive_entry* entry, PlannedEntry& planned, std::string& refusal) const
    {
        return admitEntry(entry, nameOf(entry), planned, refusal);
    }

    const fs::path& m_archivePath;
    const fs::path m_staging;
    ArchiveSource m_source; // before the reader: it outlives it
    std::unique_ptr<archive, decltype(&archive_read_free)> m_reader;
    FolderMaker m_folders;
    EarlyStage* m_early;
    std::vector<ZipDirectoryEntry> m_listed; // the directory, in the order of the local headers
    std::vector<StagedFile> m_files;         // what the workers write
    bool m_localHeadersAgree = true;         // set by checkEntries
    std::set<std::string> m_oemNames;        // stored names the directory marks as OEM code page
};

/// One rename of the placement, as the journal in the staging folder lists
/// it; the n-th (from 1) sets the file it replaces aside as "old/<n>". With
/// the staged file's identity, the file it replaces is instead swapped with
/// it in one step and waits at the staged file's place in "new"; the
/// identity then tells, after a crash, which of the two the client holds.
struct JournalMove {
    std::string relativePath;
    bool mayReplace = false;
    std::optional<FileIdentity> identity;
};

fs::path journalFile(const fs::path& stagingRoot)
{
    return stagingRoot / "journal";
}

// One line per move: "1" or "0" (may replace), a tab, the '/'-separated path;
// a replacement by swapping is "2", a tab, the staged file's identity
// ("<device>:<inode>"), a tab, the path. Checked names hold no control characters, so tabs and line ends
// are free.
std::string journalText(const std::vector<JournalMove>& moves)
{
    std::string text;
    for (const auto& move : moves) {
        if (move.identity)
            text += "2\t" + std::to_string(move.identity->device) + ":" +
                    std::to_string(move.identity->inode) + "\t" + move.relativePath + "\n";
        else
            text += std::string(move.mayReplace ? "1" : "0") + "\t" + move.relativePath + "\n";
    }
    return text;
}

std::optional<std::uint64_t> parseNumber(std::string_view digits)
{
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoull(std::string(digits));
}

std::optional<FileIdentity> parseIdentity(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto device = parseNumber(text.substr(0, colon));
    const auto inode = parseNumber(text.substr(colon + 1));
    if (!device || !inode)
        return std::nullopt;
    return FileIdentity{*device, *inode};
}

std::optional<std::vector<JournalMove>> parseJournal(std::string_view text)
{
    std::vector<JournalMove> moves;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut: not written by this program
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.size() < 3 || (line[0] != '0' && line[0] != '1' && line[0] != '2') || line[1] != '\t')
            return std::nullopt;
        std::string_view path = line.substr(2);
        std::optional<FileIdentity> identity;
        if (line[0] == '2') {
            const std::size_t tab = path.find('\t');
            if (tab == std::string_view::npos)
                return std::nullopt;
            identity = parseIdentity(path.substr(0, tab));
            if (!identity)
                return std::nullopt;
            path.remove_prefix(tab + 1);
        }
        const ArchiveEntryName name = ArchiveEntryName::check(path);
        if (!name.accepted || name.relativePath != path)
            return std::nullopt;
        moves.push_back({name.relativePath, line[0] != '0', identity});
    }
    return moves;
}

std::function<void(std::size_t)>& afterMove()
{
    static std::function<void(std::size_t)> observer;
    return observer;
}

/// Moves the staged entries over the target. Every step is a rename on one file
/// system: a folder the client lacks moves over whole, with all it holds; a
/// file into an existing folder moves alone, the file it replaces first set
/// aside. So a failing step can be undone by renaming back.
class PlacementJournal {
public:
    PlacementJournal(const fs::path& target, const StagingFolder& staging)
        : m_target(target), m_staging(staging)
    {
    }

    bool place(const std::vector<PlannedEntry>& plan, std::string& description)
    {
        return checkTarget(plan, description) && moveEntries(plan, description);
    }

    /// Undoes what place() did. False if something could not be restored; the
    /// staging folder then holds the previous files and must be kept.
    bool rollBack(std::string& description)
    {
        bool restored = true;
        for (auto move = m_moves.rbegin(); move != m_moves.rend(); ++move) {
            std::error_code error;
            if (move->exchanged)
                fs::rename(move->source, move->target, error); // the old file back over the new
            else if (move->placed)
                moveEntry(move->target, move->source, error);
            if (!error && move->previous)
                moveEntry(*move->previous, move->target, error);
            if (error) {
                restored = false;
                description += "; no se pudo restaurar " + inGuillemets(utf8FromPath(move->target)) + ": " +
                               error.message();
            }
        }
        if (!restored)
            description +=
                " (copia de los archivos anteriores en " + inGuillemets(utf8FromPath(m_staging.root())) + ")";
        return restored;
    }

    /// After the patch is in place: removes the files it replaced. A file
    /// the system keeps while it is in use (a running program, a loaded
    /// library: Windows lets them be renamed but not deleted) stays in the
    /// staging folder, which the next start removes; the paths of those are
    /// returned.
    std::vector<fs::path> discardReplaced()
    {
        // Removing a file is mostly waiting for the disk (which some systems
        // tell about every block freed), so a few are removed at once.
        std::vector<char> kept(m_moves.size(), 0);
        std::atomic<std::size_t> next{0};
        const auto removeSome = [&] {
            for (std::size_t i = next++; i < m_moves.size(); i = next++) {
                const Move& move = m_moves[i];
                const std::optional<fs::path> replaced = move.exchanged ? move.source : move.previous;
                kept[i] = replaced && !removeEntirely(*replaced);
            }
        };
        std::vector<std::thread> helpers;
        for (std::size_t i = 1; i < std::min<std::size_t>(4, m_moves.size()); ++i)
            helpers.emplace_back(removeSome);
        removeSome();
        for (std::thread& helper : helpers)
            helper.join();
        std::vector<fs::path> inUse;
        for (std::size_t i = 0; i < m_moves.size(); ++i)
            if (kept[i])
                inUse.push_back(m_moves[i].target);
        return inUse;
    }

private:
    enum class Kind { Missing, Folder, Other };

    struct Move {
        fs::path source; // in the staging folder
        fs::path target;
        std::optional<fs::path> previous; // where the replaced file waits
        bool placed = false;
        bool exchanged = false; // the replaced file waits at `source`
    };

    // The folders an entry needs, outermost first: "a", "a/b" for "a/b/c",
    // and "a/b/c" itself when the entry is a folder.
    static std::vector<std::string> foldersOf(const PlannedEntry& entry)
    {
        std::vector<std::string> folders;
        const std::string& path = entry.relativePath;
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            folders.push_back(path.substr(0, slash));
        if (entry.isFolder)
            folders.push_back(path);
        return folders;
    }

    Kind kindOf(const std::string& folder)
    {
        const auto known = m_kinds.find(folder);
        if (known != m_kinds.end())
            return known->second;
        std::error_code error;
        const auto status = fs::status(m_target / pathFromUtf8(folder), error);
        const Kind kind =
            fs::is_directory(status) ? Kind::Folder : (fs::exists(status) ? Kind::Other : Kind::Missing);
        m_kinds.emplace(folder, kind);
        return kind;
    }

    // Refuses before touching anything when a file stands where a folder must go or the reverse.
    bool checkTarget(const std::vector<PlannedEntry>& plan, std::string& description)
    {
        for (const auto& entry : plan) {
            bool foldersExist = true;
            for (const auto& folder : foldersOf(entry)) {
                const Kind kind = kindOf(folder);
                if (kind == Kind::Other) {
                    description = "no se puede crear la carpeta " +
                                  inGuillemets(utf8FromPath(m_target / pathFromUtf8(folder))) +
                                  ": ya existe un archivo con ese nombre";
                    return false;
                }
                if (kind == Kind::Missing) {
                    foldersExist = false; // nothing can stand below a missing folder
                    break;
                }
            }
            const fs::path target = m_target / pathFromUtf8(entry.relativePath);
            if (!entry.isFolder && foldersExist && fs::is_directory(fs::symlink_status(target))) {
                description = "no se puede reemplazar la carpeta " + inGuillemets(utf8FromPath(target)) +
                              " por un archivo";
                return false;
            }
        }
        return true;
    }

    // The renames, in order: a folder the client lacks moves whole; a file
    // into an existing folder moves alone and may replace one.
    std::vector<JournalMove> planMoves(const std::vector<PlannedEntry>& plan)
    {
        std::vector<JournalMove> moves;
        std::set<std::string> movedFolders;
        for (const auto& entry : plan) {
            bool covered = false;
            for (const auto& folder : foldersOf(entry)) {
                if (movedFolders.contains(folder)) {
                    covered = true;
                    break;
                }
                if (kindOf(folder) == Kind::Missing) {
                    moves.push_back({folder, false, std::nullopt});
                    movedFolders.insert(folder);
                    covered = true;
                    break;
                }
            }
            if (!covered && !entry.isFolder)
                moves.push_back({entry.relativePath, true,
                                 fileIdentity(m_staging.newFiles() / pathFromUtf8(entry.relativePath))});
        }
        return moves;
    }

    bool moveEntries(const std::vector<PlannedEntry>& plan, std::string& description)
    {
        const std::vector<JournalMove> moves = planMoves(plan);
        // Written before the first rename: a process killed in the middle
        // leaves what the next start needs to put the client back.
        if (!writeFileAtomically(journalFile(m_staging.root()), journalText(moves))) {
            description = "no se pudo escribir el registro de la extracción en " +
                          inGuillemets(utf8FromPath(m_staging.root()));
            return false;
        }
        for (const auto& move : moves) {
            if (!moveInto(move, description))
                return false;
            if (afterMove())
                afterMove()(m_moves.size());
        }
        return true;
    }

    bool moveInto(const JournalMove& planned, std::string& description)
    {
        Move& move = m_moves.emplace_back();
        move.source = m_staging.newFiles() / pathFromUtf8(planned.relativePath);
        move.target = m_target / pathFromUtf8(planned.relativePath);
        std::error_code error;
        // One step where the system can: the replaced file lands in the
        // staging folder as the new one leaves it. Without a file to replace
        // (or without the means) it is the two renames below.
        if (planned.identity && exchangeFiles(move.source, move.target, error)) {
            move.exchanged = true;
            move.placed = true;
            return true;
        }
        if (planned.mayReplace && fs::exists(fs::symlink_status(move.target, error))) {
            const fs::path aside = m_staging.previousFiles() / std::to_string(m_moves.size());
            moveEntry(move.target, aside, error);
            if (error) {
                description = "no se pudo reemplazar " + inGuillemets(utf8FromPath(move.target)) + ": " +
                              error.message();
                return false;
            }
            move.previous = aside;
        }
        moveEntry(move.source, move.target, error);
        if (error) {
            description =
                "no se pudo colocar " + inGuillemets(utf8FromPath(move.target)) + ": " + error.message();
            return false;
        }
        move.placed = true;
        return true;
    }

    const fs::path& m_target;
    const StagingFolder& m_staging;
    std::map<std::string, Kind> m_kinds;
    std::vector<Move> m_moves;
};

/// Puts the client back from what a killed extraction left: every move of
/// the journal undone, newest first. A move that was never made leaves its
/// source in "new" and nothing aside; one that was made has moved its source
/// out and, when it replaced a file, keeps that file aside in "old".
bool undoJournal(const fs::path& target, const fs::path& stagingRoot, const std::vector<JournalMove>& moves)
{
    bool restored = true;
    for (std::size_t n = moves.size(); n > 0; --n) {
        const JournalMove& move = moves[n - 1];
        const fs::path source = stagingRoot / "new" / pathFromUtf8(move.relativePath);
        const fs::path placed = target / pathFromUtf8(move.relativePath);
        const fs::path aside = stagingRoot / "old" / std::to_string(n);
        std::error_code error;
        // Swapped: the staged file stands in the client, the one it replaced
        // at its place in "new"; renaming that back undoes the swap.
        if (move.identity && fs::exists(fs::symlink_status(source, error)) &&
            fileIdentity(placed) == move.identity) {
            fs::rename(source, placed, error);
            restored = restored && !error;
            continue;
        }
        // Every source was in "new" before the first rename: one that is gone
        // was placed, and what stands at its target is the patch's.
        const bool wasPlaced = !fs::exists(fs::symlink_status(source, error));
        const bool wasSetAside = fs::exists(fs::symlink_status(aside, error));
        if (wasPlaced && fs::exists(fs::symlink_status(placed, error))) {
            fs::create_directories(source.parent_path(), error);
            error.clear();
            moveEntry(placed, source, error);
            restored = restored && !error;
        } else if (!wasPlaced && !move.mayReplace && fs::exists(fs::symlink_status(placed, error))) {
            // A copy to another disk stopped after it was renamed into place
            // and before its source was removed: the folder was missing
            // before, so what stands there now is the patch's.
            restored = removeEntirely(placed) && restored;
        }
        if (wasSetAside) {
            moveEntry(aside, placed, error);
            restored = restored && !error;
        }
    }
    return restored;
}

} // namespace

void CleanLeftovers(const fs::path& targetFolder)
{
    std::error_code error;
    for (fs::directory_iterator it(targetFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8FromPath(it->path().filename());
        std::error_code typeError;
        if (!name.starts_with(kStagingPrefix) || !it->is_directory(typeError) || it->is_symlink(typeError))
            continue;
        const fs::path stagingRoot = it->path();
        // Another copy of the program may be extracting into it right now.
        StagingLock lock;
        if (!lock.acquire(lockFile(stagingRoot)))
            continue;
        const auto text = readWholeFile(journalFile(stagingRoot));
        bool restored = true;
        if (text) {
            const auto moves = parseJournal(*text);
            // A journal this program did not write is not acted upon, and
            // whatever the folder holds is kept.
            restored = moves && undoJournal(targetFolder, stagingRoot, *moves);
        }
        // Without a journal nothing was moved yet (the folder holds only new
        // files) or the patch was applied and only files it replaced remain,
        // such as a program that was running then.
        lock.release();
        if (restored)
            removeEntirely(stagingRoot);
    }
}

void setAfterMoveObserver(std::function<void(std::size_t)> observer)
{
    afterMove() = std::move(observer);
}

namespace {

std::function<void(std::size_t)>& earlyFilesKept()
{
    static std::function<void(std::size_t)> observer;
    return observer;
}

// The client folder as every staging folder's parent names it: absolute,
// without a trailing separator (walking up from an entry stops at it).
std::optional<fs::path> clientRoot(const fs::path& targetFolder)
{
    std::error_code error;
    const fs::path target = fs::absolute(targetFolder, error).lexically_normal();
    if (error || !fs::is_directory(target, error))
        return std::nullopt;
    return target.has_filename() ? target : target.parent_path();
}

bool applyArchive(const fs::path& archive, const fs::path& targetFolder, std::string& description,
                  EarlyStage* early)
{
    description.clear();
    std::error_code error;
    if (!fs::is_regular_file(archive, error)) {
        description = "no se encuentra el archivo " + inGuillemets(utf8FromPath(archive));
        return false;
    }
    const std::optional<fs::path> clientFolder = clientRoot(targetFolder);
    if (!clientFolder) {
        description = "no existe la carpeta " + inGuillemets(utf8FromPath(targetFolder));
        return false;
    }
    const fs::path& root = *clientFolder;

    std::vector<PlannedEntry> plan;
    StagingFolder own;
    StagingFolder* staging = nullptr;
    if (early) {
        if (early->staging().root().parent_path() == root) {
            StagingExtractor extractor(archive, early->staging().newFiles(), early);
            if (extractor.run(plan, description)) {
                staging = &early->staging();
                if (earlyFilesKept())
                    earlyFilesKept()(extractor.keptFiles);
            }
        }
        // What it wrote never makes a patch fail that applies without it:
        // anything wrong and the archive is read again from the start.
        early->stop();
        if (!staging) {
            plan.clear();
            description.clear();
        }
    }
    if (!staging) {
        if (!own.create(root, description))
            return false;
        if (!StagingExtractor(archive, own.newFiles(), nullptr).run(plan, description))
            return false;
        staging = &own;
    }

    PlacementJournal journal(root, *staging);
    if (!journal.place(plan, description)) {
        if (!journal.rollBack(description))
            staging->keep();
        return false;
    }
    // The patch counts as applied once its journal is gone: whatever of the
    // staging folder cannot be removed now must never be undone by the next
    // start, which then only removes it.
    std::error_code journalError;
    fs::remove(journalFile(staging->root()), journalError);
    if (journalError) {
        description = "no se pudo cerrar el registro de la extracción en " +
                      inGuillemets(utf8FromPath(staging->root())) + ": " + journalError.message();
        if (!journal.rollBack(description))
            staging->keep();
        return false;
    }
    for (const fs::path& file : journal.discardReplaced())
        description += (description.empty() ? "" : " ") + std::string("Se actualizó ") +
                       inGuillemets(utf8FromPath(file.lexically_relative(root))) +
                       ", que estaba en uso: la nueva versión se usará en el próximo inicio.";
    return true;
}

} // namespace

bool Descomprimir(const fs::path& archive, const fs::path& targetFolder, std::string& description)
{
    return applyArchive(archive, targetFolder, description, nullptr);
}

bool Descomprimir(const fs::path& archive, const fs::path& targetFolder, std::string& description,
                  EarlyStaging& early)
{
    return applyArchive(archive, targetFolder, description, dynamic_cast<EarlyStage*>(&early));
}

std::unique_ptr<EarlyStaging> BeginEarlyStaging(const fs::path& download, const fs::path& targetFolder)
{
    const std::optional<fs::path> root = clientRoot(targetFolder);
    auto early = std::make_unique<EarlyStage>(download);
    if (!root || !early->start(*root))
        return nullptr;
    return early;
}

void setEarlyFilesKeptObserver(std::function<void(std::size_t)> observer)
{
    earlyFilesKept() = std::move(observer);
}

} // namespace kestrova::updater::modUnzip
