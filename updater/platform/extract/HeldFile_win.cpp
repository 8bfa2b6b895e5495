#include "HeldFile.h"

#include "TextEncoding.h"

#include <windows.h>

#include <restartmanager.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kestrova::updater {

namespace {

// The programs the Restart Manager says use `file`, another process's
// first: the one the player has to close. Nothing where it names none
// (wine's Restart Manager never does).
std::optional<FileHolder> namedByRestartManager(const fs::path& file)
{
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<FileHolder> holder;
    const std::wstring name = file.wstring();
    LPCWSTR files[] = {name.c_str()};
    std::vector<RM_PROCESS_INFO> processes(4);
    UINT needed = 0;
    UINT count = static_cast<UINT>(processes.size());
    DWORD reasons = 0;
    DWORD status = ::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr);
    if (status == ERROR_SUCCESS) {
        status = ::RmGetList(session, &needed, &count, processes.data(), &reasons);
        // More came between the two calls: asked again with room for them all.
        for (int tries = 0; status == ERROR_MORE_DATA && tries < 3; ++tries) {
            processes.resize(needed + 4);
            count = static_cast<UINT>(processes.size());
            status = ::RmGetList(session, &needed, &count, processes.data(), &reasons);
        }
    }
    if (status == ERROR_SUCCESS) {
        const DWORD own = ::GetCurrentProcessId();
        for (UINT i = 0; i < count; ++i) {
            const RM_PROCESS_INFO& process = processes[i];
            if (holder && process.Process.dwProcessId == own)
                continue;
            if (!holder || holder->process == own)
                holder = FileHolder{kestrova::wideToUtf8(process.strAppName), process.Process.dwProcessId};
        }
    }
    ::RmEndSession(session);
    return holder;
}

// The running process whose program is `file` itself: an executable is held
// by the program started from it. Found by each process's image path, which
// wine gives as Windows does.
std::optional<FileHolder> runningFrom(const fs::path& file)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<FileHolder> holder;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !holder;
         more = ::Process32NextW(snapshot, &entry)) {
        // The snapshot names each program's file: only those named like `file` are looked at closely.
        if (::CompareStringOrdinal(entry.szExeFile, -1, file.filename().c_str(), -1, TRUE) != CSTR_EQUAL)
            continue;
        const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        std::wstring image(MAX_PATH, L'\0');
        for (;;) {
            DWORD size = static_cast<DWORD>(image.size());
            if (::QueryFullProcessImageNameW(process, 0, image.data(), &size)) {
                image.resize(size);
                break;
            }
            if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || image.size() >= 32768) {
                image.clear();
                break;
            }
            image.resize(image.size() * 2);
        }
        ::CloseHandle(process);
        std::error_code error;
        if (!image.empty() && fs::equivalent(fs::path(image), file, error) && !error)
            holder = FileHolder{kestrova::wideToUtf8(fs::path(image).stem().wstring()), entry.th32ProcessID};
    }
    ::CloseHandle(snapshot);
    return holder;
}

} // namespace

std::optional<FileHolder> holderOf(const fs::path& file)
{
    // What a rename asks of the file: the right to delete its name, every
    // other opener keeping what it asked for.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return std::nullopt;
    }
    const DWORD error = ::GetLastError();
    // A program's open file refuses sharing (or a locked range); a running
    // program's file may refuse access itself.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)
        return std::nullopt;
    if (std::optional<FileHolder> named = namedByRestartManager(file))
        return named;
    if (std::optional<FileHolder> running = runningFrom(file))
        return running;
    // Refused access and nobody holds it: a matter of permissions.
    if (error == ERROR_ACCESS_DENIED)
        return std::nullopt;
    return FileHolder{};
}

} // namespace kestrova::updater
