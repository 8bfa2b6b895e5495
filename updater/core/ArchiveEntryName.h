#pragma once

#include <string>
#include <string_view>

namespace kestrova::updater {

/// The verdict on one entry name of a patch archive. The client is a Windows
/// program, so a name is judged by what it would mean to Windows: "\" and "/"
/// both separate folders, a drive letter or a leading separator escapes the
/// client folder, and names Windows cannot hold as plain files are refused.
struct ArchiveEntryName {
    bool accepted = false;
    /// The name relative to the target folder, components joined by "/", with
    /// "." and empty components dropped. Empty when refused, and for a name
    /// such as "./" that stands for the target folder itself.
    std::string relativePath;
    /// The raw name ended with a separator, the archive's way of naming a folder.
    bool namesFolder = false;
    /// Why the name was refused, in Spanish, for the player's message box.
    std::string refusal;

    /// Judges a raw entry name (UTF-8 bytes as stored in the archive).
    static ArchiveEntryName check(std::string_view rawName);
};

/// The case-folded form under which two names collide on Windows' file systems
/// ("Data/A.bmp" and "data/a.BMP" are the same file there).
std::string windowsCollisionKey(std::string_view relativePath);

} // namespace kestrova::updater
