// PatchCompanion: the manifest of a patch's companion archive of binary differences.
#include "PatchCompanion.h"

#include "ArchiveEntryName.h"
#include "ClosedText.h"
#include "WholeNumber.h"

#include <set>

namespace kestrova::updater {

namespace {

// Reads the manifest of a patch's companion into a CompanionManifest, writes one back as text, and
// builds the names the archive's entries carry. parse() checks the two heading lines and passes
// each line after them to fileOf(), which has identityOf() check the size and digest pairs. One
// refused line refuses the whole manifest, so a caller never gets part of the list.
constexpr std::string_view header = "KestrovaDiferencias 1";
constexpr std::string_view patchPrefix = "parche ";
// Used by text() alone; parse() takes the closing count from closedLines().
constexpr std::string_view closing = "fin ";
constexpr std::string_view differenceWord = "dif";
constexpr std::string_view wholeWord = "entero";
constexpr std::string_view absent = "-";

std::optional<FileContent> identityOf(std::string_view size, std::string_view digest)
{
    const auto bytes = parseDigits<std::uint64_t>(size);
    if (!bytes || !isSha256Hex(digest))
        return std::nullopt;
    return FileContent{*bytes, std::string(digest)};
}

std::optional<CompanionFile> fileOf(std::string_view line)
{
    // Six fields; the path, last, may hold anything but a line break.
    const auto fields = tabFields(line, 6);
    if (fields.size() != 6)
        return std::nullopt;

    CompanionFile file;
    if (fields[0] == differenceWord)
        file.way = CompanionWay::Difference;
    else if (fields[0] == wholeWord)
        file.way = CompanionWay::Whole;
    else
        return std::nullopt;
    // A lone "-" goes to the else branch, where identityOf() refuses it as a size or as a digest:
    // both are given or neither.
    if (fields[1] == absent && fields[2] == absent) {
        if (file.way == CompanionWay::Difference)
            return std::nullopt; // a difference needs the file it applies to
    } else {
        file.old = identityOf(fields[1], fields[2]);
        if (!file.old)
            return std::nullopt;
    }
    const auto produced = identityOf(fields[3], fields[4]);
    const ArchiveEntryName name = ArchiveEntryName::check(fields[5]);
    // A path that check() would alter is refused, not corrected, so the path kept is exactly the
    // one in the text.
    if (!produced || !name.accepted || name.namesFolder || name.relativePath != fields[5])
        return std::nullopt;
    file.produced = *produced;
    file.path = name.relativePath;
    return file;
}

} // namespace

std::string companionUrlName(std::int16_t patch)
{
    return "update/Parche" + std::to_string(patch) + ".dif.zip";
}

// The position is the index in `files` plus one: a whole file at files[0] travels as "entero/1".
std::string companionEntryName(CompanionWay way, std::size_t position)
{
    return std::string(way == CompanionWay::Difference ? differenceWord : wholeWord) + "/" +
           std::to_string(position);
}

std::optional<CompanionManifest> CompanionManifest::parse(std::string_view text)
{
    const auto whole = closedLines(text);
    // The size is tested first, so that lines[0] and lines[1] exist when they are read.
    if (!whole || whole->lines.size() < 2 || whole->lines[0] != header ||
        !whole->lines[1].starts_with(patchPrefix))
        return std::nullopt;
    CompanionManifest manifest;
    const auto patch = parseDigits<std::int16_t>(whole->lines[1].substr(patchPrefix.size()));
    if (!patch || *patch < 1)
        return std::nullopt;
    manifest.patch = *patch;
    std::set<std::string> names; // by windowsCollisionKey
    for (std::size_t i = 2; i < whole->lines.size(); ++i) {
        auto file = fileOf(whole->lines[i]);
        // insert().second is false when an earlier path has the same key, so two lines cannot
        // claim the same name.
        if (!file || !names.insert(windowsCollisionKey(file->path)).second)
            return std::nullopt;
        manifest.files.push_back(std::move(*file));
    }
    if (whole->count != manifest.files.size())
        return std::nullopt;
    return manifest;
}

// Nothing is checked here: a Difference without its old file is written with "-" twice, which
// parse() refuses.
std::string CompanionManifest::text() const
{
    std::string text(header);
    text += "\r\n";
    text += std::string(patchPrefix) + std::to_string(patch) + "\r\n";
    for (const CompanionFile& file : files) {
        text += std::string(file.way == CompanionWay::Difference ? differenceWord : wholeWord) + '\t';
        if (file.old)
            text += std::to_string(file.old->size) + '\t' + file.old->sha256 + '\t';
        else
            text += std::string(absent) + '\t' + std::string(absent) + '\t';
        text += std::to_string(file.produced.size) + '\t' + file.produced.sha256 + '\t' + file.path + "\r\n";
    }
    text += std::string(closing) + std::to_string(files.size()) + "\r\n";
    return text;
}

} // namespace kestrova::updater
