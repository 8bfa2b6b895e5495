/*
 * Turns an archive's directory listing into the folders and files to set up in the client, or
 * returns nothing so that the reader decides. fromDirectory walks the listing once: an entry must
 * be listed plainly, pass the name check and then join a NameTable that has gathered the names
 * before it. One refusal drops the whole plan, so a caller never sees part of one. runsOf stands
 * apart and groups files by their sizes alone.
 */
#include "ExtractionPlan.h"

#include "ArchiveEntryName.h"

#include <algorithm>

namespace kestrova::updater {

namespace {

constexpr std::uint16_t kEncrypted = 0x0001 | 0x0040; // general purpose flags: traditional or strong

} // namespace

bool NameTable::add(const PlannedEntry& entry, std::string& conflict)
{
    const std::string key = windowsCollisionKey(entry.relativePath);
    // The folders of the entry before, when they are this one's, are in already.
    const std::string_view folder = std::string_view(key).substr(0, key.rfind('/') + 1);
    // For the key a/b/c.txt the loop enters "a" and "a/b" as folders before the name itself goes
    // in. It is skipped when the entry before had the same folder, and a key without '/' has
    // nothing to enter.
    const std::size_t first = folder.empty() || folder != m_lastFolder ? key.find('/') : std::string::npos;
    for (std::size_t slash = first; slash != std::string::npos; slash = key.find('/', slash + 1)) {
        const auto [it, inserted] = m_kinds.emplace(key.substr(0, slash), Kind::Folder);
        if (!inserted && it->second == Kind::File) {
            conflict = "usa como carpeta un archivo de otra entrada";
            return false;
        }
    }
    // Set only once every parent is in as a folder, since the next call relies on that to skip
    // them.
    m_lastFolder = folder;
    const auto [it, inserted] = m_kinds.emplace(key, entry.isFolder ? Kind::Folder : Kind::File);
    // A repeat passes only when both are folders: "a/x" enters "a", and a later folder entry "a"
    // is welcome, while a file "a" is not.
    if (!inserted && (it->second == Kind::File || !entry.isFolder)) {
        conflict = "nombre repetido en el archivo";
        return false;
    }
    return true;
}

bool plainName(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::optional<bool> listedAsFolder(const ZipDirectoryEntry& listed)
{
    constexpr std::uint32_t kTypeBits = 0170000, kFolder = 0040000, kFile = 0100000, kPipe = 0010000;
    const bool slash = !listed.name.empty() && listed.name.back() == '/';
    switch (listed.madeBy >> 8) {
    case 3: { // Unix: the mode in the high half
        const std::uint32_t type = (listed.externalAttributes >> 16) & kTypeBits;
        if (type == kFolder)
            return true;
        // Mode 0100644 gives type 0100000, so the trailing slash decides, as it does when no type
        // was recorded. A link or a device matches neither test and gets no answer.
        if (type == 0 || type == kFile || type == kPipe)
            return slash;
        return std::nullopt;
    }
    case 0: // MS-DOS: the folder attribute
        return (listed.externalAttributes & 0x10) != 0 || slash;
    default:
        return slash;
    }
}

std::optional<bool> plainlyListedAsFolder(const std::vector<ZipDirectoryEntry>& listed, std::size_t i)
{
    // Looking one entry back is enough to find a shared local header because the listing is sorted
    // by that offset. `i` must be within the listing.
    const ZipDirectoryEntry& entry = listed[i];
    // A Unicode Path field may give the entry another name than the stored
    // one, which is the name the reader (and every other tool) uses.
    if ((i > 0 && listed[i - 1].localHeaderOffset == entry.localHeaderOffset) || !plainName(entry.name) ||
        entry.name.find('\\') != std::string::npos || (entry.flags & kEncrypted) != 0 ||
        !entry.unicodePath.empty())
        return std::nullopt;
    return listedAsFolder(entry);
}

std::optional<ExtractionPlan> ExtractionPlan::fromDirectory(const std::vector<ZipDirectoryEntry>& listed)
{
    NameTable names;
    ExtractionPlan plan;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ZipDirectoryEntry& entry = listed[i];
        const std::optional<bool> folder = plainlyListedAsFolder(listed, i);
        const ArchiveEntryName name = ArchiveEntryName::check(entry.name);
        if (!folder || !name.accepted)
            return std::nullopt;
        PlannedEntry planned;
        planned.relativePath = name.relativePath;
        // A name that denotes a folder and carries no data is a folder whatever its attributes
        // say. With data, and not listed as a folder, it is refused below.
        planned.isFolder = *folder || (name.namesFolder && entry.uncompressedSize == 0);
        std::string conflict;
        if ((!planned.isFolder && (name.namesFolder || name.relativePath.empty())) ||
            !names.add(planned, conflict))
            return std::nullopt;
        if (planned.relativePath.empty())
            continue; // "./": the target folder itself, which exists
        // The index counts folders too: for "a/" followed by "a/x", the first planned file has
        // index 1. The size is capped before the cast so that a huge one cannot turn negative and
        // be taken for -1, "none declared".
        if (!planned.isFolder)
            plan.files.push_back(
                {i, entry.name, planned.relativePath,
                 static_cast<std::int64_t>(std::min<std::uint64_t>(entry.uncompressedSize, INT64_MAX)),
                 entry.localHeaderOffset, entry.method, entry.compressedSize, entry.crc32});
        // The move comes last because the planned file above copies the path from `planned`.
        plan.entries.push_back(std::move(planned));
    }
    return plan;
}

std::vector<std::size_t> runsOf(const std::vector<std::int64_t>& declaredSizes)
{
    constexpr std::size_t kRunFiles = 64;
    constexpr std::int64_t kRunBytes = 1 << 20;
    std::vector<std::size_t> starts;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < declaredSizes.size(); ++i) {
        // The size is tested before the file is added, so the file that crosses the limit stays in
        // its run: 700000, 700000 and 10 bytes give the starts 0 and 2. No files give no runs.
        if (starts.empty() || i - starts.back() == kRunFiles || bytes >= kRunBytes) {
            starts.push_back(i);
            bytes = 0;
        }
        bytes += std::max<std::int64_t>(declaredSizes[i], 0);
    }
    return starts;
}

} // namespace kestrova::updater
