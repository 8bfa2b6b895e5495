/*
 * Locates a zip archive's central directory from the archive's last bytes. It searches backwards
 * for the end record; when a Zip64 locator stands right before that record, the values come from
 * the Zip64 record alone, with no return to the smaller fields. Either way the directory must end
 * at or before the record that describes it.
 */
#include "ZipEndRecord.h"

#include "LittleEndian.h"

namespace kestrova::updater {

namespace {

constexpr std::string_view kEndSignature("PK\x05\x06", 4);
constexpr std::string_view kZip64LocatorSignature("PK\x06\x07", 4);
constexpr std::string_view kZip64EndSignature("PK\x06\x06", 4);
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;

std::optional<ZipEndRecord> fromZip64(std::string_view tail, std::uint64_t tailOffset, std::size_t locator)
{
    if (locator < kZip64EndSize)
        return std::nullopt;
    const std::uint64_t recordOffset = bytes::read(tail, locator + 8, 8);
    // The first test keeps the unsigned subtraction from wrapping. The whole record must fit
    // between the tail's start and the locator: with tailOffset 5000 and locator 100, offsets 5000
    // to 5044 pass.
    if (recordOffset < tailOffset || recordOffset - tailOffset > locator - kZip64EndSize)
        return std::nullopt;
    const auto at = static_cast<std::size_t>(recordOffset - tailOffset);
    if (tail.substr(at, 4) != kZip64EndSignature)
        return std::nullopt;
    ZipEndRecord record;
    record.entryCount = bytes::read(tail, at + 32, 8);
    record.directorySize = bytes::read(tail, at + 40, 8);
    record.directoryOffset = bytes::read(tail, at + 48, 8);
    // Adding two 64-bit values from the file could overflow, so the size is compared with the room
    // left.
    if (record.directoryOffset > recordOffset || record.directorySize > recordOffset - record.directoryOffset)
        return std::nullopt;
    return record;
}

} // namespace

std::optional<ZipEndRecord> ZipEndRecord::find(std::string_view tail, std::uint64_t tailOffset)
{
    // A shorter tail would make the unsigned start position of the search wrap.
    if (tail.size() < kEndSize)
        return std::nullopt;
    // The last signature wins, as for every reader that searches from the end.
    const std::size_t at = tail.rfind(kEndSignature, tail.size() - kEndSize);
    if (at == std::string_view::npos)
        return std::nullopt;
    if (at >= kZip64LocatorSize && tail.substr(at - kZip64LocatorSize, 4) == kZip64LocatorSignature)
        return fromZip64(tail, tailOffset, at - kZip64LocatorSize);

    const std::uint64_t position = tailOffset + at;
    ZipEndRecord record;
    record.entryCount = bytes::read(tail, at + 10, 2);
    record.directorySize = bytes::read(tail, at + 12, 4);
    record.directoryOffset = bytes::read(tail, at + 16, 4);
    if (record.entryCount == 0xFFFF || record.directoryOffset == 0xFFFFFFFF)
        return std::nullopt; // saturated fields promise a Zip64 record that is not there
    // With position 1000 and offset 900, a size of 100 passes and 101 is refused.
    if (record.directoryOffset > position || record.directorySize > position - record.directoryOffset)
        return std::nullopt;
    return record;
}

} // namespace kestrova::updater
