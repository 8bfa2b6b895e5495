// PartialDownload: the bytes of one patch download on disk, kept between attempts.
#pragma once

// A patch arrives as "INIT/Parche<N>.zip.part" and takes the archive's own
// name only once it is complete, so a half file is never taken for a patch.
// Beside the bytes, "Parche<N>.zip.resume" records the address and the
// version of the file they came from: bytes without that record cannot be
// told from anything else on the disk, and are fetched again.

#include "DownloadResume.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

class PartialDownload {
public:
    /// Tells a plain file the client may read from a folder, a link, a FIFO,
    /// or a file the file system hides.
    using OrdinaryFileTest = std::function<bool(const std::filesystem::path&)>;

    /// Patch `patch`, fetched from `url`, downloading into `initFolder`.
    PartialDownload(const std::filesystem::path& initFolder, std::int16_t patch, std::string url);

    const std::filesystem::path& file() const { return m_file; }         ///< Parche<N>.zip.part
    const std::filesystem::path& recordFile() const { return m_record; } ///< Parche<N>.zip.resume

    /// Where a new attempt goes on from: the bytes on disk, when there are
    /// some in an ordinary file and the record beside them names this same
    /// address; nothing when the download must start over.
    std::optional<ResumePoint> resumePoint(const OrdinaryFileTest& isOrdinaryFile) const;

    /// An answer was accepted: the record is written at once, so that bytes
    /// arriving from now on can be kept if the connection breaks. A record
    /// that cannot be written is removed: the bytes will not be trusted.
    void recordAnswer(const std::string& validator) const;

    /// After a break or a stop: keeps the bytes for the next attempt when
    /// they can be trusted (some bytes, a record, and an answer that
    /// announced its length), and removes them otherwise.
    void keepForResume(bool lengthAnnounced) const;

    /// Removes the bytes and the record.
    void discard() const;

    /// Whether a body that ended after `bytesWritten` bytes is the whole
    /// file: the file holds exactly that many, and they are what the answer
    /// announced (when it announced a length).
    bool holdsWholeBody(std::int64_t bytesWritten, std::optional<std::int64_t> announced) const;

    /// The whole body takes the archive's name `archive` and the record goes.
    /// False, with both removed, when the file cannot be renamed.
    bool becomeArchive(const std::filesystem::path& archive) const;

    /// The reverse, for an archive that could not be applied for want of
    /// room: it goes back to being this download, short of its last byte,
    /// with the record of the answer it came with (`validator`). The next
    /// attempt asks only for that byte, and the server's answer tells
    /// whether its file is still this one: an unchanged patch is not
    /// fetched again, a replaced one is, whole. False, with the archive
    /// removed, when it cannot be kept.
    bool keepArchive(const std::filesystem::path& archive, const std::string& validator) const;

    /// Removes what every patch's downloads left in `initFolder`: once the
    /// client is current, bytes kept for a patch it no longer needs (the
    /// server went back to an older version) are only wasted space.
    static void removeAll(const std::filesystem::path& initFolder);

private:
    std::filesystem::path m_file;
    std::filesystem::path m_record;
    std::string m_url;
};

/// Whether `name` is one a download keeps: "Parche<N>.zip.part",
/// "Parche<N>.zip.resume" or a companion "Parche<N>.dif.zip", N a whole
/// number, in any letter case.
bool isPartialDownloadName(std::string_view name);

} // namespace kestrova::updater
