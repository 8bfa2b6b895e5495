/*
 * Reads at the offset each call names, through one handle that open() stores once it has proved
 * not to be a link, and that the destructor closes.
 */
#include "SharedFileReader.h"

#include <windows.h>

namespace kestrova::updater {

SharedFileReader::~SharedFileReader()
{
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool SharedFileReader::open(const std::filesystem::path& file)
{
    // Shared for deleting too: the download is renamed once it is complete.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The flag above opens a link itself instead of its target, so the attribute shows it here.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(handle);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

std::int64_t SharedFileReader::readAt(std::uint64_t offset, void* buffer, std::size_t size)
{
    // On this synchronous handle the structure only carries the offset, in two halves: 5 GiB is
    // OffsetHigh 1 and Offset 0x40000000.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // Capped at 1 GiB to fit DWORD, so a larger request comes back short and the caller goes on
    // from there.
    const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (::ReadFile(reinterpret_cast<HANDLE>(m_handle), buffer, asked, &got, &at))
        return got;
    // With an explicit offset, a read at or past the end fails with this code, which is told as 0.
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

} // namespace kestrova::updater
