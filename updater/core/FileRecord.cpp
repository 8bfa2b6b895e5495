// FileRecord: what the patches wrote into the client, file by file, to find later what broke.
#include "FileRecord.h"

#include "ArchiveEntryName.h"
#include "ClosedText.h"
#include "RegularFile.h"
#include "Utf8Path.h"
#include "WholeNumber.h"

#include <system_error>

namespace kestrova::updater {

namespace fs = std::filesystem;

namespace {

// Compared with the whole first line, so a text with another number here is refused.
constexpr std::string_view header = "KestrovaArchivos 1";
constexpr std::string_view closing = "fin ";

std::optional<RecordedFile> fileOf(std::string_view line)
{
    const auto fields = tabFields(line, 5);
    if (fields.size() != 5)
        return std::nullopt;
    const auto patch = parseWholeNumber<std::int16_t>(fields[0]);
    const auto size = parseWholeNumber<std::uint64_t>(fields[1]);
    const auto modified = parseWholeNumber<std::int64_t>(fields[2]);
    const ArchiveEntryName name = ArchiveEntryName::check(fields[4]);
    // The path must come out of the check exactly as it was written: one the check would respell
    // makes the line invalid instead of being quietly corrected.
    if (!patch || !size || !modified || !isSha256Hex(fields[3]) || !name.accepted || name.namesFolder ||
        name.relativePath != fields[4])
        return std::nullopt;
    return RecordedFile{name.relativePath, *size, *modified, std::string(fields[3]), *patch};
}

// On Windows "Data/mapa.pak" is shown as "Data\mapa.pak". The change is made on a temporary, so
// the record keeps its '/'.
std::string shownPath(const std::string& path)
{
    return utf8FromPath(pathFromUtf8(path).make_preferred());
}

} // namespace

std::int64_t recordedTime(fs::file_time_type time)
{
    // The clock's epoch and tick length depend on the standard library, so these numbers compare
    // only with others taken from the same clock.
    return static_cast<std::int64_t>(time.time_since_epoch().count());
}

std::optional<FileRecord> FileRecord::parse(std::string_view text)
{
    const auto whole = closedLines(text);
    if (!whole || whole->lines.empty() || whole->lines.front() != header)
        return std::nullopt;
    FileRecord record;
    for (std::size_t i = 1; i < whole->lines.size(); ++i) {
        auto file = fileOf(whole->lines[i]);
        // A repeated path is refused here because put would silently replace the earlier line.
        if (!file || record.find(file->path))
            return std::nullopt;
        record.put(std::move(*file));
    }
    // A closing line announcing 3 files after two file lines refuses the record.
    if (whole->count != record.size())
        return std::nullopt;
    return record;
}

// The lines follow the order of the map's keys, so equal records give equal text whatever the
// order of the put calls.
std::string FileRecord::text() const
{
    std::string text(header);
    text += "\r\n";
    for (const RecordedFile& file : files())
        text += std::to_string(file.patch) + '\t' + std::to_string(file.size) + '\t' +
                std::to_string(file.modified) + '\t' + file.sha256 + '\t' + file.path + "\r\n";
    text += std::string(closing) + std::to_string(m_files.size()) + "\r\n";
    return text;
}

void FileRecord::put(RecordedFile file)
{
    // The key is built in its own statement because the next one moves `file`, path included.
    std::string key = windowsCollisionKey(file.path);
    m_files.insert_or_assign(std::move(key), std::move(file));
}

// The pointer leads into the record itself: it must not outlive it, and a later put under the same
// name changes what it points to.
const RecordedFile* FileRecord::find(std::string_view path) const
{
    const auto found = m_files.find(windowsCollisionKey(path));
    return found == m_files.end() ? nullptr : &found->second;
}

std::vector<RecordedFile> FileRecord::files() const
{
    std::vector<RecordedFile> files;
    files.reserve(m_files.size());
    for (const auto& [key, file] : m_files)
        files.push_back(file);
    return files;
}

RecordRead readFileRecord(const fs::path& folder)
{
    // Ten thousand files take about a megabyte and a half.
    constexpr std::uintmax_t largest = 64 * 1024 * 1024;
    const auto content = readRegularFile(folder / pathFromUtf8(std::string(kFileRecordPath)), largest);
    if (content.status == RegularFileStatus::Missing)
        return {};
    // Any other failure to read counts as Damaged and not Missing, so that a record which exists
    // is not taken for a client without one.
    if (content.status != RegularFileStatus::Read)
        return {RecordRead::State::Damaged, {}};
    auto record = FileRecord::parse(content.bytes);
    if (!record)
        return {RecordRead::State::Damaged, {}};
    return {RecordRead::State::Read, std::move(*record)};
}

std::vector<DamagedFile> quickCheck(const FileRecord& record, const fs::path& folder)
{
    std::vector<DamagedFile> damaged;
    for (const RecordedFile& file : record.files()) {
        const fs::path path = folder / pathFromUtf8(file.path);
        std::error_code error;
        // The link itself is examined, not its target, so a link standing where a recorded file
        // was is reported as Missing, like a folder would be.
        const auto status = fs::symlink_status(path, error);
        if (error || !fs::is_regular_file(status)) {
            // A file the system cannot look at (no permission) is not known to be gone.
            if (error && error != std::errc::no_such_file_or_directory)
                continue;
            damaged.push_back({file, FileDamage::Missing});
            continue;
        }
        // A file whose size or time cannot be queried is left out of the result: a failed query
        // proves no damage.
        const auto size = fs::file_size(path, error);
        if (error)
            continue;
        const auto time = fs::last_write_time(path, error);
        if (error)
            continue;
        // Either difference is enough, so a file rewritten with the same bytes at a later time is
        // Changed. Corrupt is not reported from here, as no bytes are compared.
        if (size != file.size || recordedTime(time) != file.modified)
            damaged.push_back({file, FileDamage::Changed});
    }
    return damaged;
}

std::string damageLine(const DamagedFile& file)
{
    const std::string path = shownPath(file.recorded.path);
    switch (file.damage) {
    case FileDamage::Missing:
        return "Falta el archivo " + path + ".";
    case FileDamage::Changed:
        return "El archivo " + path + " fue modificado.";
    // Leaves the switch for the closing return, which words this case and gives the function a
    // result on every path.
    case FileDamage::Corrupt:
        break;
    }
    return "El archivo " + path + " está dañado.";
}

} // namespace kestrova::updater
