#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// One entry as the central directory of a zip archive lists it: what a tool
/// that lists the archive shows.
struct ZipDirectoryEntry {
    std::string name;         ///< the stored name bytes, undecoded
    std::uint16_t flags = 0;  ///< general purpose flags (bit 11: the name is UTF-8)
    std::uint16_t method = 0; ///< compression method (0 store, 8 Deflate, ...)
    std::uint32_t crc32 = 0;  ///< of the uncompressed data
    std::uint16_t madeBy = 0; ///< "version made by": the high byte names the system (0 MS-DOS, 3 Unix)
    std::uint32_t externalAttributes = 0; ///< the system's own (MS-DOS attributes, Unix mode << 16)
    std::string unicodePath;              ///< the Info-ZIP Unicode Path field (0x7075) when present
    std::uint64_t uncompressedSize = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
};

/// Whether a name without the UTF-8 flag is UTF-8 all the same, as some
/// tools (Info-ZIP's zip 3.0 on Linux) write it: it is valid UTF-8 and holds
/// at least one multi-byte sequence, which no name of real text in the OEM
/// code page forms. Plain ASCII reads the same either way.
bool unflaggedNameIsUtf8(std::string_view name);

/// The name one record of an entry gives it, undecoded: the name of an
/// Info-ZIP Unicode Path field (version 1, its checksum matching the stored
/// name), else the stored name; and whether it is UTF-8 (that field, the
/// UTF-8 flag, or a stored name unflaggedNameIsUtf8 finds UTF-8) or in the
/// OEM code page. This is what a name means, whatever the locale: the
/// library's conversion to the locale's character set never takes part.
struct ZipEntryName {
    std::string bytes;
    bool utf8 = false;
};

ZipEntryName zipEntryName(const ZipDirectoryEntry& entry);

/// What a local file header says about the entry that follows it.
struct ZipLocalHeader {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    /// As the header states them (zero when bit 3 of the flags puts them
    /// after the data; 0xFFFFFFFF for sizes in a Zip64 field).
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::string unicodePath;
    std::size_t headerSize = 0; ///< 30 bytes, the name and the extra field
};

ZipEntryName zipEntryName(const ZipLocalHeader& header);

/// Reads the records of a central directory, in order. Nothing when a record
/// is cut, has a wrong signature or a damaged extra field. Every record
/// takes at least 46 bytes, so the entries are bounded by the input.
std::optional<std::vector<ZipDirectoryEntry>> parseZipDirectory(std::string_view bytes);

/// Bytes of a local header before its name and extra field.
constexpr std::size_t kZipLocalHeaderFixedSize = 30;

/// The lengths of the name and the extra field of the local header whose
/// first kZipLocalHeaderFixedSize bytes are `fixedPart`; nothing when those
/// bytes are no local header.
std::optional<std::size_t> zipLocalHeaderSize(std::string_view fixedPart);

/// Reads a whole local header (fixed part, name and extra field).
std::optional<ZipLocalHeader> parseZipLocalHeader(std::string_view bytes);

/// Why a local header does not describe the same entry as the directory
/// (empty when it does). A reader that writes what the local header names
/// must never write something other than what the directory lists. Names
/// are compared by what they mean (zipEntryName): stored differently, the
/// two may still name the same file.
std::string zipHeaderMismatch(const ZipDirectoryEntry& listed, const ZipLocalHeader& local);

/// The CRC-32 a data descriptor gives, read from its first bytes (with or
/// without the descriptor's signature); nothing when too few bytes are given.
std::optional<std::uint32_t> zipDescriptorCrc(std::string_view bytes);

/// Whether a reader that starts at the entry's local header and knows
/// nothing of the directory reads the entry as the directory lists it: the
/// local header gives the directory's CRC-32 and sizes (a size may be left
/// to a Zip64 field), or, for an entry whose sizes follow its data, it is
/// compressed (its end is known from its data) and its data descriptor
/// (`descriptorCrc`) gives the directory's CRC-32. A stored entry with its
/// sizes after its data never reads alone: its end can only be guessed.
bool zipEntryReadsAlone(const ZipDirectoryEntry& listed, const ZipLocalHeader& local,
                        std::optional<std::uint32_t> descriptorCrc);

} // namespace kestrova::updater
