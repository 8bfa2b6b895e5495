#include "FileExchange.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova::updater {

bool exchangeFiles(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error)
{
    error.clear();
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    error = std::error_code(errno, std::generic_category());
#else
    (void)a;
    (void)b;
    error = std::make_error_code(std::errc::function_not_supported);
#endif
    return false;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool isLink(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace kestrova::updater
