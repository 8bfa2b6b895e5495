#include "FileExchange.h"

#include <windows.h>

namespace kestrova::updater {

// Windows has no swap of two names in one step (ReplaceFileW keeps the old
// file under a third name, which is what the caller's two renames do).
bool exchangeFiles(const std::filesystem::path&, const std::filesystem::path&, std::error_code& error)
{
    error = std::make_error_code(std::errc::function_not_supported);
    return false;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path&)
{
    return std::nullopt;
}

bool isLink(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace kestrova::updater
