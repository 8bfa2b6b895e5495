#include "FileExchange.h"

#include <windows.h>

#include <aclapi.h>

#include <memory>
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

} // namespace

// Windows has no swap of two names in one step (ReplaceFileW keeps the old
// file under a third name, which is what the caller's two renames do).
bool exchangeFiles(const std::filesystem::path&, const std::filesystem::path&, std::error_code& error)
{
    error = std::make_error_code(std::errc::function_not_supported);
    return false;
}

// The volume's serial number and the file's index on it, which a rename
// within the volume keeps on NTFS (the placement checks that it does on the
// disk at hand before relying on it).
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path)
{
    const Handle file = own(openItself(path, 0));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !::GetFileInformationByHandle(file.get(), &information))
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow};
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
