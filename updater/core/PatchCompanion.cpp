// PatchCompanion: the manifest of a patch's companion archive of binary differences.
#include "PatchCompanion.h"

#include "ArchiveEntryName.h"
#include "WholeNumber.h"

#include <set>

namespace kestrova::updater {

namespace {

constexpr std::string_view header = "KestrovaDiferencias 1";
constexpr std::string_view patchPrefix = "parche ";
constexpr std::string_view closing = "fin ";
constexpr std::string_view differenceWord = "dif";
constexpr std::string_view wholeWord = "entero";
constexpr std::string_view absent = "-";

bool isDigest(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<FileContent> identityOf(std::string_view size, std::string_view digest)
{
    const auto bytes = parseDigits<std::uint64_t>(size);
    if (!bytes || !isDigest(digest))
        return std::nullopt;
    return FileContent{*bytes, std::string(digest)};
}

std::optional<CompanionFile> fileOf(std::string_view line)
{
    // Six fields; the path, last, may hold anything but a line break.
    std::vector<std::string_view> fields;
    while (fields.size() < 5) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);

    CompanionFile file;
    if (fields[0] == differenceWord)
        file.way = CompanionWay::Difference;
    else if (fields[0] == wholeWord)
        file.way = CompanionWay::Whole;
    else
        return std::nullopt;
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

std::string companionEntryName(CompanionWay way, std::size_t position)
{
    return std::string(way == CompanionWay::Difference ? differenceWord : wholeWord) + "/" +
           std::to_string(position);
}

std::optional<CompanionManifest> CompanionManifest::parse(std::string_view text)
{
    CompanionManifest manifest;
    std::set<std::string> names; // by windowsCollisionKey
    std::size_t lineNumber = 0;
    std::optional<std::uint64_t> closed;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends: one that does not was cut
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ++lineNumber;
        if (closed)
            return std::nullopt; // nothing after the closing line
        if (lineNumber == 1) {
            if (line != header)
                return std::nullopt;
        } else if (lineNumber == 2) {
            if (!line.starts_with(patchPrefix))
                return std::nullopt;
            const auto patch = parseDigits<std::int16_t>(line.substr(patchPrefix.size()));
            if (!patch || *patch < 1)
                return std::nullopt;
            manifest.patch = *patch;
        } else if (line.starts_with(closing)) {
            closed = parseDigits<std::uint64_t>(line.substr(closing.size()));
            if (!closed)
                return std::nullopt;
        } else {
            auto file = fileOf(line);
            if (!file || !names.insert(windowsCollisionKey(file->path)).second)
                return std::nullopt;
            manifest.files.push_back(std::move(*file));
        }
    }
    if (!closed || *closed != manifest.files.size())
        return std::nullopt;
    return manifest;
}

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
