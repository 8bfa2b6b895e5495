/*
 * Reads a path's Win32 attribute bits and, for hiding, adds to them.
 */
#include "FileAttributes.h"

#include <windows.h>

namespace kestrova {

bool isHiddenOrSystemFile(const std::filesystem::path& file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // The failure value has all bits set and would match both flags, so it is ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

bool markHidden(const std::filesystem::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // SetFileAttributesW replaces the whole set, so the existing bits are passed back along with
    // the new one.
    return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0 ||
           SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
}

} // namespace kestrova
