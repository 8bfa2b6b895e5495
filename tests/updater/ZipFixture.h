#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Test fixtures: real zip files written with libarchive or forged byte by
// byte, and byte-exact snapshots of folders to prove an extraction left nothing behind.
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

/// What one record of a forged entry (its local header, or its directory
/// record) says of it.
struct ForgedRecord {
    std::string name;
    std::uint16_t flags = 0;
    std::string extra; ///< the whole extra block
};

/// One stored entry of an archive forged byte by byte, whose two records
/// say what the test chooses.
struct ForgedEntry {
    ForgedRecord local;
    ForgedRecord listed;
    std::string data;
};

/// A file entry whose two records say the same.
ForgedEntry forgedFile(const std::string& name, std::string data);

/// An archive of `entries` in order, made on Unix.
std::string forgedZip(const std::vector<ForgedEntry>& entries);

/// `zip` (no Zip64) with `bytes` put at `at`, where they belong to no entry:
/// the directory's offsets past them move along.
std::string withBytesInserted(std::string zip, std::size_t at, std::string_view bytes);

/// `zip` (no Zip64) with `padding` at the end of the extra block of the
/// local header at `localHeader`, the block's length grown to cover it.
std::string withLocalHeaderPadded(std::string zip, std::size_t localHeader, std::string_view padding);

/// An Info-ZIP Unicode Path extra field (0x7075) giving `storedName` the
/// name `unicodeName`.
std::string unicodePathField(std::string_view storedName, std::string_view unicodeName);

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, std::string_view bytes);

/// Everything under a folder: relative path -> kind, permissions and bytes.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot snapshotFolder(const std::filesystem::path& folder);

} // namespace kestrova::testing
