/*
 * Replaces and identifies files through Linux system calls, working on names and leaving file
 * contents alone. exchangeFiles and replaceKeeping are two ways to put a new file in place without
 * its name ever going missing, and both report a refusal through `error` so the caller can fall
 * back. The remaining functions look at the path itself, never at what a link points to.
 */
#include "FileExchange.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    // Built without the exchange flag, this reports the same kind of refusal as a file system that
    // lacks it.
    error = std::make_error_code(std::errc::function_not_supported);
#endif
    return false;
}

KeptReplace replaceKeeping(const std::filesystem::path& source, const std::filesystem::path& target,
                           const std::filesystem::path& kept, std::error_code& error)
{
    error.clear();
    // link() fails if `kept` already exists, so an older file under that name is never
    // overwritten.
    if (::link(target.c_str(), kept.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
        return KeptReplace::NotDone;
    }
    if (::rename(source.c_str(), target.c_str()) == 0)
        return KeptReplace::Replaced;
    // Saved before unlink(), which may overwrite errno with its own failure.
    error = std::error_code(errno, std::generic_category());
    return ::unlink(kept.c_str()) == 0 ? KeptReplace::NotDone : KeptReplace::KeptLeft;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0 ||
        !(status.stx_mask & STATX_INO))
        return std::nullopt;
    FileIdentity identity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino, 0};
    // An inode number can be reused after a deletion; the birth time tells the two files apart. It
    // is in nanoseconds, so 2 s and 5 ns give 2000000005, and stays 0 where the file system
    // reports none.
    if (status.stx_mask & STATX_BTIME)
        identity.birth =
            static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1'000'000'000u + status.stx_btime.tv_nsec;
    return identity;
}

bool isLink(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool ownedByThisAccount(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid();
}

} // namespace kestrova::updater
