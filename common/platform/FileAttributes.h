#pragma once

#include <filesystem>

namespace kestrova {

/// Whether the file system marks `file` as hidden or as a system file: its
/// attributes on Windows, a name starting with "." elsewhere. A file that
/// cannot be looked at is neither.
bool isHiddenOrSystemFile(const std::filesystem::path& file);

} // namespace kestrova
