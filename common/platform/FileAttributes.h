#pragma once

#include <filesystem>

namespace kestrova {

/// Whether the file system marks `file` as hidden or as a system file: its
/// attributes on Windows, a name starting with "." elsewhere. A file that
/// cannot be looked at is neither.
bool isHiddenOrSystemFile(const std::filesystem::path& file);

/// Hides `path` (a file or folder of our own, such as a temporary folder) from
/// the player's file browser: the hidden attribute on Windows. Elsewhere names
/// starting with "." are hidden already and nothing is done. Returns whether
/// the path is hidden afterwards.
bool markHidden(const std::filesystem::path& path);

} // namespace kestrova
