// ArchiveLook: what a downloaded patch archive's end record and directory say, before it is applied.
#include "ArchiveLook.h"

#include "ZipDirectory.h"
#include "ZipEndRecord.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace kestrova::updater {

namespace {

// Gives exactly `length` bytes or nothing: a read cut short by the end of the file fails the
// stream, so no half-filled buffer gets out. The buffer is allocated first, so callers bound
// `length` beforehand.
std::optional<std::string> readAt(std::ifstream& in, std::uint64_t offset, std::uint64_t length)
{
    std::string bytes(static_cast<std::size_t>(length), '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length)))
        return std::nullopt;
    return bytes;
}

} // namespace

ArchiveLook lookAtArchive(const std::filesystem::path& archive)
{
    ArchiveLook look;
    std::ifstream in(archive, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(archive, ec);
    if (!in || ec) {
        look.missing = true;
        return look;
    }
    // A file shorter than kTailSize is read whole, from offset 0, so the subtraction below cannot
    // wrap.
    const std::uint64_t tailLength = std::min<std::uint64_t>(size, ZipEndRecord::kTailSize);
    const auto tail = readAt(in, size - tailLength, tailLength);
    const auto end = tail ? ZipEndRecord::find(*tail, size - tailLength) : std::nullopt;
    // A directory larger than this would list millions of entries: no patch.
    constexpr std::uint64_t largestDirectory = 256ULL * 1024 * 1024;
    // The offset is checked before it is subtracted, as an unsigned wrap would let a bad directory
    // through. With size 1000, offset 900 and a directory of 200, 200 > 100 refuses it.
    if (!end || end->directorySize > largestDirectory || end->directoryOffset > size ||
        end->directorySize > size - end->directoryOffset)
        return look;
    const auto directory = readAt(in, end->directoryOffset, end->directorySize);
    const auto entries = directory ? parseZipDirectory(*directory) : std::nullopt;
    // A refusal here leaves both `readable` and `missing` false, which tells a bad archive from an
    // absent one.
    if (!entries || entries->size() != end->entryCount)
        return look;
    look.readable = true;
    for (const ZipDirectoryEntry& entry : *entries)
        look.extractedSize = entry.uncompressedSize > UINT64_MAX - look.extractedSize
                                 ? UINT64_MAX
                                 : look.extractedSize + entry.uncompressedSize;
    return look;
}

} // namespace kestrova::updater
