#include "ConfigTrailer.h"

#include "LittleEndian.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>

namespace kestrova::launcher {

std::optional<std::uint64_t> recordOffsetFromPositionWord(std::int32_t positionWord, std::uint64_t fileLength)
{
    if (positionWord < 1 || fileLength < kPositionWordSize)
        return std::nullopt;
    const std::uint64_t offset = static_cast<std::uint64_t>(positionWord) - 1;
    if (offset + kRecordHeaderSize > fileLength - kPositionWordSize)
        return std::nullopt;
    return offset;
}

std::optional<TrailerRecord> checkRecordHeader(std::string_view header, std::uint64_t recordOffset,
                                               std::uint64_t fileLength)
{
    if (header.size() < kRecordHeaderSize)
        return std::nullopt;
    if (bytes::u16(header, 0) != kByteArrayRecordType || bytes::u16(header, 2) != 1)
        return std::nullopt;
    const TrailerRecord record{recordOffset, bytes::u32(header, 4)};
    if (record.blockOffset() + record.elementCount > fileLength - kPositionWordSize)
        return std::nullopt;
    return record;
}

namespace {

constexpr std::size_t kHeadSize = 4096;

/// The record ending at `end`, given its position word and header. In front
/// of a signature the record must end exactly at its position word, so that
/// the padding cannot be taken for part of it.
std::optional<TrailerRecord> recordEndingAt(std::uint64_t end, std::uint64_t fileLength,
                                            std::string_view word,
                                            const std::function<std::string(std::uint64_t)>& readHeader)
{
    const auto offset = recordOffsetFromPositionWord(bytes::i32(word, 0), end);
    if (!offset)
        return std::nullopt;
    const auto record = checkRecordHeader(readHeader(*offset), *offset, end);
    if (record && end != fileLength &&
        record->blockOffset() + record->elementCount != end - kPositionWordSize)
        return std::nullopt;
    return record;
}

} // namespace

namespace {

/// Where a PE file's headers keep the security directory entry (the
/// certificate table's file offset and size), when `head` holds them.
std::optional<std::size_t> securityDirectoryEntry(std::string_view head)
{
    constexpr std::size_t peHeaderOffsetField = 0x3C;
    constexpr std::size_t coffHeaderSize = 20;
    constexpr std::uint32_t securityDirectory = 4;
    if (head.size() < 64 || head.substr(0, 2) != "MZ")
        return std::nullopt;
    const std::size_t pe = bytes::u32(head, peHeaderOffsetField);
    const std::size_t optional = pe + 4 + coffHeaderSize;
    if (pe > head.size() || optional + 2 > head.size() || head.substr(pe, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    // The data directories follow the optional header's fixed part, which is
    // longer in 64-bit images.
    const std::uint16_t magic = bytes::u16(head, optional);
    const std::size_t directories = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
    if (directories == optional || directories > head.size())
        return std::nullopt;
    const std::size_t entry = directories + 8 * securityDirectory;
    if (bytes::u32(head, directories - 4) <= securityDirectory || entry + 8 > head.size())
        return std::nullopt;
    return entry;
}

} // namespace

std::optional<std::uint64_t> certificateTableOffset(std::string_view head, std::uint64_t fileLength)
{
    const auto entry = securityDirectoryEntry(head);
    if (!entry)
        return std::nullopt;
    // Unlike the other directories, this one holds a file offset.
    const std::uint64_t start = bytes::u32(head, *entry);
    const std::uint64_t size = bytes::u32(head, *entry + 4);
    if (start < kPositionWordSize || size == 0 || start + size != fileLength)
        return std::nullopt;
    return start;
}

std::vector<std::uint64_t> trailerEnds(std::string_view head, std::uint64_t fileLength)
{
    std::vector<std::uint64_t> ends;
    if (const auto table = certificateTableOffset(head, fileLength)) {
        for (std::uint64_t padding = 0; padding < 8 && *table - padding >= kPositionWordSize; ++padding)
            ends.push_back(*table - padding);
    }
    ends.push_back(fileLength);
    return ends;
}

std::optional<TrailerRecord> findTrailerRecord(std::string_view file)
{
    if (file.size() < kPositionWordSize)
        return std::nullopt;
    for (const std::uint64_t end : trailerEnds(file.substr(0, kHeadSize), file.size())) {
        const auto word = file.substr(static_cast<std::size_t>(end - kPositionWordSize), kPositionWordSize);
        const auto record = recordEndingAt(end, file.size(), word, [&](std::uint64_t offset) {
            return std::string(file.substr(static_cast<std::size_t>(offset), kRecordHeaderSize));
        });
        if (record)
            return record;
    }
    return std::nullopt;
}

PropertyBlock parseConfigTrailer(std::string_view file)
{
    const auto record = findTrailerRecord(file);
    if (!record)
        return {};
    return parsePropertyBlock(file.substr(static_cast<std::size_t>(record->blockOffset()),
                                          static_cast<std::size_t>(record->elementCount)));
}

PropertyBlock ReadConfigTrailer(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0)
        return {};
    const auto length = static_cast<std::uint64_t>(end);
    if (length < kPositionWordSize)
        return {};

    // Reads `size` bytes at `offset`; fewer when the file ends first.
    const auto readAt = [&in](std::uint64_t offset, std::size_t size) {
        std::string bytes(size, '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        return bytes;
    };
    const std::string head = readAt(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeadSize)));
    for (const std::uint64_t trailerEnd : trailerEnds(head, length)) {
        const std::string word = readAt(trailerEnd - kPositionWordSize, kPositionWordSize);
        if (word.size() != kPositionWordSize)
            continue;
        const auto record = recordEndingAt(trailerEnd, length, word, [&](std::uint64_t offset) {
            return readAt(offset, kRecordHeaderSize);
        });
        if (!record)
            continue;
        const std::string block =
            readAt(record->blockOffset(), static_cast<std::size_t>(record->elementCount));
        if (block.size() != record->elementCount)
            return {};
        return parsePropertyBlock(block);
    }
    return {};
}

std::string buildTrailerRecord(std::string_view block)
{
    std::string record;
    bytes::put16(record, kByteArrayRecordType);
    bytes::put16(record, 1);
    bytes::put32(record, static_cast<std::uint32_t>(block.size()));
    bytes::put32(record, 0);
    record += block;
    return record;
}

std::optional<std::string> replaceConfigTrailer(std::string_view file, std::string_view block)
{
    const auto existing = findTrailerRecord(file);
    // A new record goes right after the image rather than over its last byte:
    // on formats other than the one the trailer was designed for that byte may matter.
    const std::uint64_t recordOffset = existing ? existing->recordOffset : file.size();
    if (recordOffset + 1 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    std::string out(file.substr(0, static_cast<std::size_t>(recordOffset)));
    // A signature does not survive the new trailer: the headers must not go
    // on naming a certificate table that is no longer there.
    if (existing && certificateTableOffset(file.substr(0, kHeadSize), file.size()))
        if (const auto entry = securityDirectoryEntry(out))
            out.replace(*entry, 8, 8, '\0');
    out += buildTrailerRecord(block);
    bytes::put32(out, static_cast<std::uint32_t>(recordOffset + 1));
    return out;
}

} // namespace kestrova::launcher
