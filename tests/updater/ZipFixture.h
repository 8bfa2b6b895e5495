#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Test fixtures: real zip files written with libarchive, and byte-exact
// snapshots of folders to prove an extraction left nothing behind.
namespace kestrova::testing {

struct ZipEntrySpec {
    enum class Kind { File, Folder, Symlink };
    std::string name;
    std::string data; ///< file bytes, or the link target for a symlink
    Kind kind = Kind::File;
};

ZipEntrySpec zipFile(std::string name, std::string data);
ZipEntrySpec zipFolder(std::string name);
ZipEntrySpec zipSymlink(std::string name, std::string target);

struct ZipWriteOptions {
    bool store = false;     ///< no compression, so the data bytes can be found and damaged
    bool encrypted = false; ///< traditional PKWARE encryption of every entry
    bool zip64 = false;     ///< Zip64 records even where not needed
};

/// Writes a zip archive holding `entries` in order. Throws on failure.
void writeZip(const std::filesystem::path& file, const std::vector<ZipEntrySpec>& entries,
              ZipWriteOptions options = {});

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, std::string_view bytes);

/// Everything under a folder: relative path -> kind, permissions and bytes.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot snapshotFolder(const std::filesystem::path& folder);

} // namespace kestrova::testing
