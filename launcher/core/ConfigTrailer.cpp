#include "ConfigTrailer.h"

#include "ByteOrder.h"

#include <fstream>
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

std::optional<TrailerRecord> findTrailerRecord(std::string_view file)
{
    if (file.size() < kPositionWordSize)
        return std::nullopt;
    const auto offset =
        recordOffsetFromPositionWord(bytes::i32(file, file.size() - kPositionWordSize), file.size());
    if (!offset)
        return std::nullopt;
    return checkRecordHeader(file.substr(static_cast<std::size_t>(*offset), kRecordHeaderSize), *offset,
                             file.size());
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

    char word[kPositionWordSize];
    in.seekg(static_cast<std::streamoff>(length - kPositionWordSize));
    if (!in.read(word, sizeof word))
        return {};
    const auto offset = recordOffsetFromPositionWord(bytes::i32({word, sizeof word}, 0), length);
    if (!offset)
        return {};

    char header[kRecordHeaderSize];
    in.seekg(static_cast<std::streamoff>(*offset));
    if (!in.read(header, sizeof header))
        return {};
    const auto record = checkRecordHeader({header, sizeof header}, *offset, length);
    if (!record)
        return {};

    std::string block(static_cast<std::size_t>(record->elementCount), '\0');
    if (!in.read(block.data(), static_cast<std::streamsize>(block.size())))
        return {};
    return parsePropertyBlock(block);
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
    out += buildTrailerRecord(block);
    bytes::put32(out, static_cast<std::uint32_t>(recordOffset + 1));
    return out;
}

} // namespace kestrova::launcher
