// PartialDownload: the bytes of one patch download on disk, kept between attempts.
#include "PartialDownload.h"

#include "AtomicFile.h"
#include "RegularFile.h"
#include "Utf8Path.h"

#include <system_error>
#include <utility>

namespace kestrova::updater {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

} // namespace

PartialDownload::PartialDownload(const fs::path& initFolder, std::int16_t patch, std::string url)
    : m_file(initFolder / ("Parche" + std::to_string(patch) + ".zip.part")),
      m_record(initFolder / ("Parche" + std::to_string(patch) + ".zip.resume")), m_url(std::move(url))
{
}

std::optional<ResumePoint> PartialDownload::resumePoint(const OrdinaryFileTest& isOrdinaryFile) const
{
    if (!isOrdinaryFile(m_file))
        return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(m_file, ec);
    if (ec || size == 0)
        return std::nullopt;
    // An address and a validator: a record larger than this is not one.
    constexpr std::uintmax_t largestRecord = 16 * 1024;
    const RegularFileContent text = readRegularFile(m_record, largestRecord);
    const auto record = text.status == RegularFileStatus::Read ? parseResumeRecord(text.bytes) : std::nullopt;
    // Bytes fetched from another address (the operator moved the server)
    // are not part of this file.
    if (!record || record->url != m_url)
        return std::nullopt;
    return ResumePoint{static_cast<std::int64_t>(size), record->validator};
}

void PartialDownload::recordAnswer(const std::string& validator) const
{
    const auto record = resumeRecordText({m_url, validator});
    if (!record || !writeFileAtomically(m_record, *record))
        removeQuietly(m_record);
}

void PartialDownload::keepForResume(bool lengthAnnounced) const
{
    // Bytes of an answer that gave no length may be anything a server sent,
    // of any size: only a body whose announced length fitted on the disk is
    // worth keeping.
    std::error_code ec;
    const auto size = fs::file_size(m_file, ec);
    if (ec || size == 0 || !lengthAnnounced || !fs::exists(m_record, ec))
        discard();
}

void PartialDownload::discard() const
{
    removeQuietly(m_file);
    removeQuietly(m_record);
}

bool PartialDownload::holdsWholeBody(std::int64_t bytesWritten, std::optional<std::int64_t> announced) const
{
    std::error_code ec;
    const auto onDisk = fs::file_size(m_file, ec);
    return !ec && static_cast<std::int64_t>(onDisk) == bytesWritten &&
           (!announced || *announced == bytesWritten);
}

bool PartialDownload::becomeArchive(const fs::path& archive) const
{
    std::error_code ec;
    fs::rename(m_file, archive, ec);
    if (ec) {
        discard();
        return false;
    }
    removeQuietly(m_record);
    return true;
}

bool PartialDownload::keepArchive(const fs::path& archive, const std::string& validator) const
{
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    if (!ec && size > 1) {
        discard();
        fs::rename(archive, m_file, ec);
        if (!ec)
            fs::resize_file(m_file, size - 1, ec);
        if (!ec) {
            recordAnswer(validator);
            if (fs::exists(m_record, ec))
                return true;
        }
    }
    removeQuietly(archive);
    discard();
    return false;
}

void PartialDownload::removeAll(const fs::path& initFolder)
{
    std::error_code ec;
    for (fs::directory_iterator it(initFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (isPartialDownloadName(utf8FromPath(it->path().filename())))
            removeQuietly(it->path());
    }
}

bool isPartialDownloadName(std::string_view name)
{
    // Compared as Windows compares names: "PARCHE9.ZIP.PART" is the same file there.
    std::string folded(name);
    for (char& c : folded)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    name = folded;
    // A companion of differences is downloaded whole under its own name, and
    // removed once used: one left by a killed run goes with the others.
    for (const std::string_view suffix : {".zip.part", ".zip.resume", ".dif.zip"}) {
        if (!name.starts_with("parche") || !name.ends_with(suffix))
            continue;
        const std::string_view number = name.substr(6, name.size() - 6 - suffix.size());
        return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

} // namespace kestrova::updater
