// The hidden folder inside the client where a patch is written before it is placed.
#pragma once

#include "ExtractionFailure.h"
#include "StagingLock.h"

#include <filesystem>
#include <string_view>

namespace kestrova::updater {

/// A uniquely named hidden folder inside the client folder, on the same file
/// system so that moving a file out of it into place is a rename, held by a
/// lock for as long as this object lives. Its layout: "new/" the staged
/// entries, "old/" the client's files set aside, "journal" the rename
/// journal, "copies/" the identities of the copies made on other disks (one
/// record per move, named by its number), "lock". Removed on destruction unless keep() was called (it then
/// holds the only copy of something).
class StagingFolder {
public:
    /// What every staging folder's name starts with; the start-up cleanup
    /// and cross-disk copies (named after it) rely on it.
    static constexpr std::string_view kPrefix = ".kestrova-unzip-";

    StagingFolder() = default;
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    /// Creates it in `clientFolder`; false with the failure when it cannot.
    bool create(const std::filesystem::path& clientFolder, ExtractionFailure& failure);
    void keep() { m_keep = true; }

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path newFiles() const { return newFiles(m_root); }
    std::filesystem::path previousFiles() const { return previousFiles(m_root); }
    std::filesystem::path journal() const { return journal(m_root); }
    std::filesystem::path copyRecords() const { return copyRecords(m_root); }

    static std::filesystem::path newFiles(const std::filesystem::path& root) { return root / "new"; }
    static std::filesystem::path previousFiles(const std::filesystem::path& root) { return root / "old"; }
    static std::filesystem::path journal(const std::filesystem::path& root) { return root / "journal"; }
    static std::filesystem::path lock(const std::filesystem::path& root) { return root / "lock"; }
    static std::filesystem::path copyRecords(const std::filesystem::path& root) { return root / "copies"; }

private:
    std::filesystem::path m_root;
    bool m_keep = false;
    StagingLock m_lock;
};

} // namespace kestrova::updater
