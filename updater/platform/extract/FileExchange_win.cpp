#include "FileExchange.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::updater {

namespace {

// `path` itself, a link or junction not followed, a folder too, opened for
// `access` while every other program keeps its own access to it.
HANDLE openItself(const std::filesystem::path& path, DWORD access)
{
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle own(HANDLE handle)
{
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// A piece of the process's access token: its user, or the owner it gives
// what it creates (the Administrators group when it runs elevated).
std::vector<unsigned char> tokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part)
{
    DWORD size = 0;
    ::GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<unsigned char> bytes(size);
    if (size == 0 || !::GetTokenInformation(token, part, bytes.data(), size, &size))
        bytes.clear();
    return bytes;
}

std::error_code lastError()
{
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

// `path` as the kernel names it, for the renames by handle: "\??\C:\...",
// "\??\UNC\server\share\...".
std::wstring kernelPath(const std::filesystem::path& path)
{
    std::error_code error;
    std::wstring text = std::filesystem::absolute(path, error).make_preferred().wstring();
    if (text.starts_with(LR"(\\?\)"))
        return LR"(\??\)" + text.substr(4);
    if (text.starts_with(LR"(\\)"))
        return LR"(\??\UNC\)" + text.substr(2);
    return LR"(\??\)" + text;
}

// The SDK's FileRenameInfoEx (Windows 10 1809), which mingw-w64 declares
// only for builds that require that version.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames `source` over `target`. Where the system can (Windows 10 1809 on),
// with POSIX semantics: a target that others have open, sharing its
// deletion (a scanner), is replaced too. Otherwise as MoveFileEx does.
bool renameOver(const std::filesystem::path& source, const std::filesystem::path& target,
                std::error_code& error)
{
    const Handle file = own(openItself(source, DELETE | SYNCHRONIZE));
    if (!file) {
        error = lastError();
        return false;
    }
    const std::wstring name = kernelPath(target);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->FileName);
    if (::SetFileInformationByHandle(file.get(), kFileRenameInfoEx, rename,
                                     static_cast<DWORD>(buffer.size())))
        return true;
    const DWORD refused = ::GetLastError();
    // An older system (or wine) does not know the call; anything else is the rename's own refusal.
    if (refused != ERROR_INVALID_PARAMETER && refused != ERROR_NOT_SUPPORTED &&
        refused != ERROR_INVALID_FUNCTION) {
        error = {static_cast<int>(refused), std::system_category()};
        return false;
    }
    rename->Flags = 0;
    rename->ReplaceIfExists = TRUE;
    if (::SetFileInformationByHandle(file.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
        return true;
    error = lastError();
    return false;
}

} // namespace

// Windows has no swap of two names in one step (ReplaceFileW keeps the old
// file under a third name, which is what the caller's two renames do).
bool exchangeFiles(const std::filesystem::path&, const std::filesystem::path&, std::error_code& error)
{
    error = std::make_error_code(std::errc::function_not_supported);
    return false;
}

KeptReplace replaceKeeping(const std::filesystem::path& source, const std::filesystem::path& target,
                           const std::filesystem::path& kept, std::error_code& error)
{
    error.clear();
    if (isLink(target)) {
        error = std::make_error_code(std::errc::function_not_supported);
        return KeptReplace::NotDone;
    }
    // Opened as the replace will need it: the right to delete its name and
    // to write it. A program's open file that does not share both, a
    // running program's file and a read-only one refuse here, before
    // anything is made; the caller's two renames then say what is wrong.
    {
        const Handle file = own(openItself(target, DELETE | FILE_WRITE_DATA));
        if (!file) {
            error = lastError();
            return KeptReplace::NotDone;
        }
    }
    if (!::CreateHardLinkW(kept.c_str(), target.c_str(), nullptr)) {
        error = lastError(); // a file system without them (FAT), a network share
        return KeptReplace::NotDone;
    }
    if (renameOver(source, target, error))
        return KeptReplace::Replaced;
    return ::DeleteFileW(kept.c_str()) ? KeptReplace::NotDone : KeptReplace::KeptLeft;
}

// The volume's serial number and the file's index on it, which a rename
// within the volume keeps on NTFS (the placement checks that it does on the
// disk at hand before relying on it). Where the file system numbers its
// files with 128 bits (ReFS), the 64-bit index alone may be shared: the
// upper half of the full number (FileIdInfo) then comes third, in the place
// the identity keeps for a creation time. On NTFS, FAT and under wine that
// half is 0 and the identity is the one earlier versions wrote in their
// journals, which this version must still judge alike.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path)
{
    const Handle file = own(openItself(path, 0));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !::GetFileInformationByHandle(file.get(), &information))
        return std::nullopt;
    FileIdentity identity{information.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                              information.nFileIndexLow};
    FILE_ID_INFO full{};
    if (::GetFileInformationByHandleEx(file.get(), FileIdInfo, &full, sizeof full)) {
        std::uint64_t upper = 0;
        for (int i = 15; i >= 8; --i)
            upper = (upper << 8) | full.FileId.Identifier[i];
        identity.birth = upper;
    }
    return identity;
}

bool isLink(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool ownedByThisAccount(const std::filesystem::path& path)
{
    const Handle file = own(openItself(path, READ_CONTROL));
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!file || ::GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                   nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool owned = false;
    HANDLE token = nullptr;
    if (owner && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        const std::vector<unsigned char> user = tokenPart(token, TokenUser);
        const std::vector<unsigned char> defaultOwner = tokenPart(token, TokenOwner);
        owned = (!user.empty() &&
                 ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
                (!defaultOwner.empty() &&
                 ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner));
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return owned;
}

} // namespace kestrova::updater
