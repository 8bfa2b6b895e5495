#include "ZipDirectory.h"

#include "LittleEndian.h"
#include "TextEncoding.h"

#include <algorithm>

namespace kestrova::updater {

namespace {

constexpr std::string_view kCentralSignature("PK\x01\x02", 4);
constexpr std::string_view kLocalSignature("PK\x03\x04", 4);
constexpr std::size_t kCentralFixedSize = 46;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
constexpr std::uint16_t kSizesAfterData = 1u << 3;

/// The data of the first extra field with `id`, if any, and whether the
/// extra block is well formed.
bool findExtraField(std::string_view extra, std::uint16_t id, std::optional<std::string_view>& found)
{
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const auto fieldId = static_cast<std::uint16_t>(bytes::read(extra, at, 2));
        const auto size = static_cast<std::size_t>(bytes::read(extra, at + 2, 2));
        at += 4;
        if (size > extra.size() - at)
            return false;
        if (fieldId == id && !found)
            found = extra.substr(at, size);
        at += size;
    }
    // Some writers pad the extra block with a few zero bytes.
    return true;
}

// The zip format's CRC-32 (reflected, polynomial 0xEDB88320); names are short.
std::uint32_t crc32Of(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<std::uint8_t>(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Version (1), CRC-32 of the stored name (4), then the UTF-8 name: the
// field's name when it is for this stored name.
std::optional<std::string_view> unicodePathName(std::string_view stored, std::string_view field)
{
    if (field.size() < 5 || field[0] != 1 ||
        static_cast<std::uint32_t>(bytes::read(field, 1, 4)) != crc32Of(stored))
        return std::nullopt;
    return field.substr(5);
}

ZipEntryName entryName(std::string_view stored, std::uint16_t flags, std::string_view unicodePath)
{
    if (const auto name = unicodePathName(stored, unicodePath))
        return {std::string(*name), true};
    return {std::string(stored), (flags & kUtf8NameFlag) != 0 || unflaggedNameIsUtf8(stored)};
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII reads the same in UTF-8 and every OEM code page.
bool sameMeaning(const ZipEntryName& a, const ZipEntryName& b)
{
    return a.bytes == b.bytes && (a.utf8 == b.utf8 || isAscii(a.bytes));
}

} // namespace

ZipEntryName zipEntryName(const ZipDirectoryEntry& entry)
{
    return entryName(entry.name, entry.flags, entry.unicodePath);
}

ZipEntryName zipEntryName(const ZipLocalHeader& header)
{
    return entryName(header.name, header.flags, header.unicodePath);
}

bool unflaggedNameIsUtf8(std::string_view name)
{
    const bool multiByte =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return multiByte && isValidUtf8(name);
}

std::optional<std::vector<ZipDirectoryEntry>> parseZipDirectory(std::string_view bytes)
{
    std::vector<ZipDirectoryEntry> entries;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kCentralFixedSize || bytes.substr(at, 4) != kCentralSignature)
            return std::nullopt;
        const auto nameLength = static_cast<std::size_t>(bytes::read(bytes, at + 28, 2));
        const auto extraLength = static_cast<std::size_t>(bytes::read(bytes, at + 30, 2));
        const auto commentLength = static_cast<std::size_t>(bytes::read(bytes, at + 32, 2));
        const std::size_t total = kCentralFixedSize + nameLength + extraLength + commentLength;
        if (bytes.size() - at < total)
            return std::nullopt;
        ZipDirectoryEntry entry;
        entry.flags = static_cast<std::uint16_t>(bytes::read(bytes, at + 8, 2));
        entry.method = static_cast<std::uint16_t>(bytes::read(bytes, at + 10, 2));
        entry.madeBy = static_cast<std::uint16_t>(bytes::read(bytes, at + 4, 2));
        entry.crc32 = static_cast<std::uint32_t>(bytes::read(bytes, at + 16, 4));
        entry.externalAttributes = static_cast<std::uint32_t>(bytes::read(bytes, at + 38, 4));
        entry.compressedSize = bytes::read(bytes, at + 20, 4);
        entry.uncompressedSize = bytes::read(bytes, at + 24, 4);
        entry.localHeaderOffset = bytes::read(bytes, at + 42, 4);
        entry.name = std::string(bytes.substr(at + kCentralFixedSize, nameLength));
        const std::string_view extra = bytes.substr(at + kCentralFixedSize + nameLength, extraLength);

        std::optional<std::string_view> zip64;
        std::optional<std::string_view> unicodePath;
        if (!findExtraField(extra, kZip64Field, zip64) ||
            !findExtraField(extra, kUnicodePathField, unicodePath))
            return std::nullopt;
        if (unicodePath)
            entry.unicodePath = std::string(*unicodePath);
        // Zip64 values come in this order, each only where the 32-bit field is saturated.
        std::size_t next = 0;
        for (std::uint64_t* field :
             {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
            if (*field != kSaturated32)
                continue;
            if (!zip64 || zip64->size() - next < 8)
                return std::nullopt;
            *field = bytes::read(*zip64, next, 8);
            next += 8;
        }
        entries.push_back(std::move(entry));
        at += total;
    }
    return entries;
}

std::optional<std::size_t> zipLocalHeaderSize(std::string_view fixedPart)
{
    if (fixedPart.size() < kZipLocalHeaderFixedSize || fixedPart.substr(0, 4) != kLocalSignature)
        return std::nullopt;
    return kZipLocalHeaderFixedSize + static_cast<std::size_t>(bytes::read(fixedPart, 26, 2)) +
           static_cast<std::size_t>(bytes::read(fixedPart, 28, 2));
}

std::optional<ZipLocalHeader> parseZipLocalHeader(std::string_view bytes)
{
    const auto size = zipLocalHeaderSize(bytes);
    if (!size || bytes.size() < *size)
        return std::nullopt;
    ZipLocalHeader header;
    header.headerSize = *size;
    header.flags = static_cast<std::uint16_t>(bytes::read(bytes, 6, 2));
    header.method = static_cast<std::uint16_t>(bytes::read(bytes, 8, 2));
    header.crc32 = static_cast<std::uint32_t>(bytes::read(bytes, 14, 4));
    header.compressedSize = static_cast<std::uint32_t>(bytes::read(bytes, 18, 4));
    header.uncompressedSize = static_cast<std::uint32_t>(bytes::read(bytes, 22, 4));
    const auto nameLength = static_cast<std::size_t>(bytes::read(bytes, 26, 2));
    header.name = std::string(bytes.substr(kZipLocalHeaderFixedSize, nameLength));
    const std::string_view extra =
        bytes.substr(kZipLocalHeaderFixedSize + nameLength, *size - kZipLocalHeaderFixedSize - nameLength);
    std::optional<std::string_view> unicodePath;
    if (!findExtraField(extra, kUnicodePathField, unicodePath))
        return std::nullopt;
    if (unicodePath)
        header.unicodePath = std::string(*unicodePath);
    return header;
}

std::string zipHeaderMismatch(const ZipDirectoryEntry& listed, const ZipLocalHeader& local)
{
    // The same bytes (but for plain ASCII) read as another text when one
    // side says UTF-8 and the other does not, or when a Unicode Path field
    // renames one side; other bytes may say the same name through such a
    // field.
    if (!sameMeaning(zipEntryName(local), zipEntryName(listed)))
        return "el nombre de la cabecera local no coincide con el del directorio";
    // The reader decodes what the local header names; the check of the
    // methods before extracting reads the directory.
    if (local.method != listed.method)
        return "el método de compresión de la cabecera local no coincide con el del directorio";
    // The CRC-32 and the sizes are the caller's to compare: the local header
    // may leave them to a data descriptor or a Zip64 field.
    return {};
}

std::optional<std::uint32_t> zipDescriptorCrc(std::string_view bytes)
{
    constexpr std::string_view kDescriptorSignature("PK\x07\x08", 4);
    const std::size_t at = bytes.starts_with(kDescriptorSignature) ? 4 : 0;
    if (bytes.size() < at + 4)
        return std::nullopt;
    return bytes::u32(bytes, at);
}

bool zipEntryReadsAlone(const ZipDirectoryEntry& listed, const ZipLocalHeader& local,
                        std::optional<std::uint32_t> descriptorCrc)
{
    if ((local.flags & kSizesAfterData) != 0)
        return local.method != 0 && descriptorCrc == listed.crc32;
    const auto sizeAgrees = [](std::uint32_t local, std::uint64_t listed) {
        return local == listed || local == kSaturated32;
    };
    return local.crc32 == listed.crc32 && sizeAgrees(local.compressedSize, listed.compressedSize) &&
           sizeAgrees(local.uncompressedSize, listed.uncompressedSize);
}

} // namespace kestrova::updater
