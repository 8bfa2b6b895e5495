#include "FileFlush.h"

#include <windows.h>

namespace kestrova::updater {

bool flushToDisk(const std::filesystem::path& path)
{
    std::error_code error;
    // A program without backup rights cannot flush a folder here; the files
    // in it are flushed one by one.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
        return true;
    // FlushFileBuffers needs write access to the handle.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(file) != 0;
    ::CloseHandle(file);
    return flushed;
}

} // namespace kestrova::updater
