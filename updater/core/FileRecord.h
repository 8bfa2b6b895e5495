// FileRecord: what the patches wrote into the client, file by file, to find later what broke.
#pragma once

// Every file a patch places is recorded with its size, its time, its SHA-256
// and the number of the patch that wrote it. The record goes into the client
// with the patch's files and the version, under the same journal: all three
// agree, or none changed. A quick look (size and time) at every start finds
// a file that went missing or was changed; the SHA-256 tells, on demand,
// whether its bytes are still those the patch wrote, and checks a repaired
// copy before it is placed. Files no patch wrote (the installer's) are not in it.
//
// The text, UTF-8, one file per line, the path last so that it may hold any
// character a file name can:
//
//   KestrovaArchivos 1
//   <patch> TAB <size> TAB <time> TAB <sha-256> TAB <path>
//   ...
//   fin <number of files>
//
// The closing line tells a record cut short (a disk that failed mid-write)
// from a whole one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// Where the file record stands in the client folder.
inline constexpr std::string_view kFileRecordPath = "INIT/Kestrova_archivos.txt";

/// One file as the patch that last wrote it left it.
struct RecordedFile {
    std::string path; ///< '/'-separated, relative to the client folder
    std::uint64_t size = 0;
    std::int64_t modified = 0; ///< its last write time, in the file system clock's ticks
    std::string sha256;        ///< lower-case hexadecimal
    std::int16_t patch = 0;    ///< the patch that wrote it last
    bool operator==(const RecordedFile&) const = default;
};

/// A file's last write time as the record keeps it.
std::int64_t recordedTime(std::filesystem::file_time_type time);

class FileRecord {
public:
    /// The record a text holds; nothing when it is not a whole record
    /// (another format, a damaged line, cut short).
    static std::optional<FileRecord> parse(std::string_view text);

    /// The text of the record, files in order of their path.
    std::string text() const;

    /// Records `file`, replacing whatever stood under its name (letter case
    /// aside, as on Windows).
    void put(RecordedFile file);

    /// The file recorded under `path` (letter case aside), if any.
    const RecordedFile* find(std::string_view path) const;

    /// Every file recorded, in order of their path.
    std::vector<RecordedFile> files() const;

    std::size_t size() const { return m_files.size(); }
    bool empty() const { return m_files.empty(); }

private:
    std::map<std::string, RecordedFile> m_files; // by windowsCollisionKey
};

/// The client's record as found on disk.
struct RecordRead {
    enum class State {
        Missing, ///< none yet: no patch applied since the record was kept
        Read,
        Damaged, ///< there, but not a whole record (cut short by a failing disk, edited)
    };
    State state = State::Missing;
    FileRecord record; ///< empty unless Read
};

/// The record of the client in `folder` (a link in its place is not followed).
RecordRead readFileRecord(const std::filesystem::path& folder);

/// How a recorded file was found.
enum class FileDamage {
    Missing, ///< not there, or no longer a plain file
    Changed, ///< another size or time: its bytes are not known to be the patch's
    Corrupt, ///< the same size and time, other bytes (only a full check finds it)
};

struct DamagedFile {
    RecordedFile recorded;
    FileDamage damage = FileDamage::Missing;
};

/// The quick look: every recorded file is still in `folder` with its size
/// and time. One query to the file system per file, nothing read.
std::vector<DamagedFile> quickCheck(const FileRecord& record, const std::filesystem::path& folder);

/// The log's line for a damaged file: "Falta el archivo Data\\mapa.pak.",
/// "El archivo Data\\mapa.pak fue modificado.", "El archivo Data\\mapa.pak está dañado."
std::string damageLine(const DamagedFile& file);

} // namespace kestrova::updater
