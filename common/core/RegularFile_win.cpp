/*
 * Reads, opens and creates files through Win32 handles, opening the name first and then checking
 * the open handle, so the object that was checked is the one used. Reading and opening for writing
 * both refuse anything that is not a plain disk file before touching its bytes. Creating needs no
 * such check, because it succeeds only when the call itself made the file. Handles are closed here
 * on each path except one: a file opened for writing leaves as a C runtime descriptor, which the
 * caller closes through closeFileDescriptor or hands on.
 */
#include "RegularFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace kestrova {

RegularFileContent readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A missing folder further up the path also counts as Missing, not just a missing last
        // name.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {RegularFileStatus::Missing, {}};
        return {RegularFileStatus::Failed, {}};
    }
    RegularFileContent content;
    BY_HANDLE_FILE_INFORMATION info{};
    // The handle type is asked first, because pipes and character devices have no file information
    // worth reading. The size arrives as two 32-bit halves: high 1 and low 0 make 4294967296
    // bytes.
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
            // A successful read of zero bytes marks the end of the file.
            if (got == 0)
                break;
            // Others may write to the file meanwhile, so the size checked above can be out of
            // date. The test comes before the append: with a limit of 100, 60 bytes held and 50
            // more read, the result is TooLarge and the 60 are dropped.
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

// OPEN_ALWAYS keeps existing bytes and creates an empty file when there is none. Deleting is not
// shared, so the file cannot be deleted or renamed by others while it is open.
OpenedRegularFile openRegularFileForWriting(const std::filesystem::path& file)
{
    using Status = OpenedRegularFile::Status;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its
    // target; it is then refused below. The sharing is QFile's own, so the
    // file can be read while it grows.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {Status::Failed, -1, "CreateFileW: error " + std::to_string(::GetLastError())};
    BY_HANDLE_FILE_INFORMATION info{};
    // The order matters: the attributes are read only once the call before them has filled info.
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(handle);
        return {Status::NotRegular, -1, "no es un archivo normal"};
    }
    // On success the descriptor owns the handle, and closing the descriptor closes both. On
    // failure the handle still belongs to this function.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return {Status::Failed, -1, "_open_osfhandle"};
    }
    return {Status::Opened, descriptor, {}};
}

void closeFileDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::_close(descriptor);
}

NewFileStatus writeNewFile(const std::filesystem::path& file, std::string_view bytes)
{
    // CREATE_NEW fails on any name that exists; with
    // FILE_FLAG_OPEN_REPARSE_POINT a link counts as existing even when its
    // target does not, instead of the target being created.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's error code.
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileStatus::Taken
                                                                           : NewFileStatus::Failed;
    }
    bool written = true;
    // Empty bytes skip the loop and leave an empty file, reported as Written.
    while (!bytes.empty() && written) {
        // WriteFile takes a 32-bit length, so larger data goes out in pieces of at most 1 GiB.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD put = 0;
        // Success with nothing written counts as failure, otherwise the loop could repeat without
        // end.
        written = ::WriteFile(handle, bytes.data(), piece, &put, nullptr) && put > 0;
        bytes.remove_prefix(put);
    }
    // CloseHandle stands on the left so that it runs even after a failed write. It must also come
    // before the deletion, since the handle shares nothing.
    written = ::CloseHandle(handle) && written;
    if (!written)
        ::DeleteFileW(file.c_str()); // the file this call created, nobody else's
    return written ? NewFileStatus::Written : NewFileStatus::Failed;
}

} // namespace kestrova
