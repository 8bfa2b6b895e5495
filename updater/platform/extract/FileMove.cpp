#include "FileMove.h"

#include "FileFlush.h"
#include "StagingFolder.h"
#include "Utf8Path.h"

namespace fs = std::filesystem;

namespace kestrova::updater {

namespace {

// Read-only files (as the Windows client may carry) cannot be deleted there
// until they are made writable again; elsewhere this changes nothing.
void makeWritable(const fs::path& path)
{
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                    ignored);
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

} // namespace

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

fs::path copyBeside(const fs::path& to)
{
    return to.parent_path() /
           (std::string(StagingFolder::kPrefix) + "copia-" + kestrova::utf8FromPath(to.filename()));
}

void moveEntry(const fs::path& from, const fs::path& to, std::error_code& error,
               const std::function<bool(const fs::path& copy)>& beforeCopyLands)
{
    error.clear();
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return;
    error.clear();
    const fs::path copy = copyBeside(to);
    // A half copy under that name is what a killed move left: no archive may
    // write such a name, so it is nobody's, and it would block this copy.
    removeEntirely(copy);
    fs::copy(from, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error && !flushCopy(copy))
        error = std::make_error_code(std::errc::io_error);
    if (!error && beforeCopyLands && !beforeCopyLands(copy))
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

} // namespace kestrova::updater
