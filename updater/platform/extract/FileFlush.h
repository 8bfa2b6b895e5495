#pragma once

#include <filesystem>

namespace kestrova::updater {

/// Asks the system to write what it still holds of `path` (a file, or a
/// folder's list of names where the system keeps one apart) to the disk, so
/// that a copy renamed into place afterwards never stands there half written
/// after a power cut. False when it could not be done.
bool flushToDisk(const std::filesystem::path& path);

} // namespace kestrova::updater
