// PatchCompanion: the manifest of a patch's companion archive of binary differences.
#pragma once

// Beside "update/Parche<N>.zip" (the whole files of version N) the operator
// may publish "update/Parche<N>.dif.zip", an ordinary zip archive that makes
// the same files out of a client at version N-1 with fewer bytes: a big file
// that changed a little is carried as a binary difference (HDiffPatch) against
// its version N-1, everything else whole. A client that is not exactly at
// N-1 uses the full archive.
//
// The archive's first entry is this manifest, UTF-8 text, one file per line,
// the path last so that it may hold any character a file name can:
//
//   KestrovaDiferencias 1
//   parche <N>
//   <way> TAB <old size> TAB <old sha-256> TAB <new size> TAB <new sha-256> TAB <path>
//   ...
//   fin <number of files>
//
// <way> is "dif" (the file's entry is a difference against the old file) or
// "entero" (the entry is the new file itself). The entries follow the
// manifest, one per line and in its order, named by the way and the line's
// place among the files: "dif/1", "entero/2" (names in plain ASCII read the
// same whatever the system's language; the path is the manifest's). The
// old size and SHA-256 are those of the file the line applies to; a file
// carried whole that version N-1 did not have gives "-" for both. The
// closing line tells a manifest cut short from a whole one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// The manifest's name inside the companion archive (its first entry).
inline constexpr std::string_view kCompanionManifestName = "Kestrova_diferencias.txt";

/// The relative address of patch N's companion on the server: "update/Parche" N ".dif.zip".
std::string companionUrlName(std::int16_t patch);

/// How a file travels in the companion.
enum class CompanionWay {
    Difference, ///< a difference against the old file
    Whole,      ///< the new file itself
};

/// A file's size and SHA-256 (lower-case hexadecimal).
struct FileContent {
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const FileContent&) const = default;
};

/// One file the companion produces.
struct CompanionFile {
    std::string path; ///< '/'-separated, relative to the client folder
    CompanionWay way = CompanionWay::Whole;
    std::optional<FileContent> old; ///< the file it applies to; nothing for a new file carried whole
    FileContent produced;           ///< the file it makes
    bool operator==(const CompanionFile&) const = default;
};

/// The entry of the companion archive that carries the file at `position`
/// (from 1) of the manifest: "dif/<position>" or "entero/<position>".
std::string companionEntryName(CompanionWay way, std::size_t position);

struct CompanionManifest {
    std::int16_t patch = 0;
    std::vector<CompanionFile> files; ///< in the order of their entries

    /// The manifest a text holds; nothing when it is not a whole manifest
    /// (another format, a damaged line, a path outside the client or named
    /// twice, a difference without the file it applies to, cut short).
    static std::optional<CompanionManifest> parse(std::string_view text);

    /// The manifest's text, the files in their order.
    std::string text() const;

    bool operator==(const CompanionManifest&) const = default;
};

} // namespace kestrova::updater
