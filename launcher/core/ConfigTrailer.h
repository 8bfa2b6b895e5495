#pragma once

#include "PropertyBlock.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::launcher {

/// Type code of the trailer's record: an array of unsigned bytes.
inline constexpr std::uint16_t kByteArrayRecordType = 0x2011;
inline constexpr std::uint64_t kRecordHeaderSize = 12;
inline constexpr std::uint64_t kPositionWordSize = 4;

/// Where the trailer's record sits in a file: `recordOffset` counts from 0,
/// `elementCount` is the size of the property block that follows the header.
struct TrailerRecord {
    std::uint64_t recordOffset = 0;
    std::uint64_t elementCount = 0;

    std::uint64_t blockOffset() const { return recordOffset + kRecordHeaderSize; }
};

/// Checks the position word (the file's last four bytes, a position counted
/// from 1) against the file length. Gives the record's offset, or nothing.
std::optional<std::uint64_t> recordOffsetFromPositionWord(std::int32_t positionWord,
                                                          std::uint64_t fileLength);

/// Checks the 12-byte record header found at `recordOffset`: a one-dimensional
/// byte array whose elements end before the position word.
std::optional<TrailerRecord> checkRecordHeader(std::string_view header, std::uint64_t recordOffset,
                                               std::uint64_t fileLength);

/// Where the certificate table of a signed PE file starts, when the file's
/// headers (`head`: its first bytes) name one that runs to the end of the file.
/// Signing (Authenticode) appends that table behind the trailer.
std::optional<std::uint64_t> certificateTableOffset(std::string_view head, std::uint64_t fileLength);

/// Where the trailer may end, in the order to try: in a signed file right
/// before the certificate table, allowing for the up to 7 bytes of padding
/// signing puts in front of it; then the end of the file.
std::vector<std::uint64_t> trailerEnds(std::string_view head, std::uint64_t fileLength);

/// Finds the trailer's record in a whole file held in memory.
std::optional<TrailerRecord> findTrailerRecord(std::string_view file);

/// Parses the trailer of a whole file held in memory; an empty block when the
/// file has no usable trailer.
PropertyBlock parseConfigTrailer(std::string_view file);

/// Reads the trailer of the file at `path`, reading only its headers, its
/// position word and the record; an empty block when there is no usable
/// trailer. A signed file's trailer is found in front of its signature.
PropertyBlock ReadConfigTrailer(const std::filesystem::path& path);

/// The record bytes for a property block, without the position word.
std::string buildTrailerRecord(std::string_view block);

/// The file with its trailer replaced by one holding `block`. An existing
/// record keeps its position, so whatever lies before it stays byte for byte;
/// a file without one keeps all its bytes and gets the record appended. A
/// signed file loses its signature (and the headers' note of it).
/// Nothing when the record would lie beyond what a position word can address.
std::optional<std::string> replaceConfigTrailer(std::string_view file, std::string_view block);

/// The file that holds the launcher's trailer, given the running executable.
std::filesystem::path configTrailerFile(const std::filesystem::path& runningExecutable);

} // namespace kestrova::launcher
