#include "RegularFile.h"

#include <windows.h>

namespace kestrova {

RegularFileContent readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {RegularFileStatus::Missing, {}};
        return {RegularFileStatus::Failed, {}};
    }
    RegularFileContent content;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        content.status = RegularFileStatus::NotRegular;
    } else if (!::GetFileInformationByHandle(handle, &info)) {
        content.status = RegularFileStatus::Failed;
    } else if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        content.status = RegularFileStatus::NotRegular;
    } else if ((static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > maxBytes) {
        content.status = RegularFileStatus::TooLarge;
    } else {
        content.status = RegularFileStatus::Read;
        char buffer[64 * 1024];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
                content = {RegularFileStatus::Failed, {}};
                break;
            }
            if (got == 0)
                break;
            if (content.bytes.size() + got > maxBytes) {
                content = {RegularFileStatus::TooLarge, {}};
                break;
            }
            content.bytes.append(buffer, got);
        }
    }
    ::CloseHandle(handle);
    return content;
}

} // namespace kestrova
