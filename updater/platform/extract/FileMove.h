// Moving and removing the client's files and folders, within one disk or across two.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace kestrova::updater {

/// Moves a file or a whole folder. A rename when both ends share a file
/// system; otherwise (a data folder the player moved to another disk and
/// left a link to) a copy next to `to`, written out to that disk and renamed
/// into place, after which `from` is removed. Either `to` holds everything
/// and `from` is gone, or nothing changed and `error` says why.
/// `beforeCopyLands`, when given, is called with the finished copy just
/// before it is renamed into place; false from it stops the move.
void moveEntry(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error,
               const std::function<bool(const std::filesystem::path& copy)>& beforeCopyLands = {});

/// Where moveEntry() copies to `to` across disks before renaming the copy
/// into place: beside it, under a name no archive may write.
std::filesystem::path copyBeside(const std::filesystem::path& to);

/// Removes a file or a folder with all it holds, read-only files included
/// (Windows refuses to delete those until they are writable again). False
/// when something is left.
bool removeEntirely(const std::filesystem::path& path);

} // namespace kestrova::updater
