/*
 * Tests a path's Win32 attribute bits, ruling out the failure value, which would otherwise match
 * both flags.
 */
#include "FileAttributes.h"

#include <windows.h>

namespace kestrova {

bool isHiddenOrSystemFile(const std::filesystem::path& file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

} // namespace kestrova
