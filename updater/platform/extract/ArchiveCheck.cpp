/*
 * Judges a complete zip archive by its own records, before its entries are extracted.
 * readDirectory goes from the end record to the central directory and keeps two orderings of it:
 * the directory's own, which checkEntries walks, and that of the local headers, which nameOf
 * indexes. checkEntries then sets each local header against its directory entry, adds up the
 * declared sizes and compares the sum with the room on the disk. It stops at the first fault,
 * which it leaves in the ExtractionFailure.
 */
#include "ArchiveCheck.h"

#include "ArchiveSource.h"
#include "DiskSpace.h"
#include "OemCodePage.h"
#include "TextEncoding.h"
#include "Utf8Path.h"
#include "ZipMethod.h"

#include <archive.h>

#include <algorithm>
#include <fstream>

namespace kestrova::updater {

namespace {

// Whether this build of the library decodes `method`.
bool libraryDecodes(std::uint16_t method)
{
    // libarchive's version functions return null for a compression library it was built without,
    // so the answer follows the library in use, not a fixed list.
    switch (ZipMethod::of(method).decoder) {
    case ZipDecoder::Builtin:
        return true;
    case ZipDecoder::Zlib:
        return archive_zlib_version() != nullptr;
    case ZipDecoder::Bzip2:
        return archive_bzlib_version() != nullptr;
    case ZipDecoder::Lzma:
        return archive_liblzma_version() != nullptr;
    case ZipDecoder::Zstd:
        return archive_libzstd_version() != nullptr;
    case ZipDecoder::None:
        return false;
    }
    return false;
}

std::optional<ZipLocalHeader> readLocalHeader(CompleteArchive& in, std::uint64_t offset)
{
    // Two reads, because the header's length varies: the fixed part tells how long the whole is,
    // and only then is all of it fetched and parsed.
    const auto size = zipLocalHeaderSize(in.bytesAt(offset, kZipLocalHeaderFixedSize));
    if (!size)
        return std::nullopt;
    return parseZipLocalHeader(in.bytesAt(offset, *size));
}

std::optional<ZipEndRecord> readEndRecord(const std::filesystem::path& archive)
{
    std::ifstream in(archive, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so the position is the file's size; it is -1 when the open
    // failed.
    const std::streamoff size = in.tellg();
    if (!in || size < 0)
        return std::nullopt;
    // An archive shorter than kTailSize is read whole, from 0.
    const std::streamoff start =
        std::max<std::streamoff>(0, size - static_cast<std::streamoff>(ZipEndRecord::kTailSize));
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    in.seekg(start);
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
        return std::nullopt;
    return ZipEndRecord::find(tail, static_cast<std::uint64_t>(start));
}

} // namespace

std::optional<std::string> decodedName(const ZipDirectoryEntry& entry)
{
    ZipEntryName name = zipEntryName(entry);
    if (!name.utf8)
        return oemCodePageToUtf8(name.bytes);
    if (!isValidUtf8(name.bytes))
        return std::nullopt;
    // The name is a member of a local, which a plain return would copy.
    return std::move(name.bytes);
}

std::string printableName(std::string_view raw)
{
    std::string text;
    for (const char c : raw) {
        // Without the cast, where char is signed, a UTF-8 byte such as 0xC3 would be negative,
        // compare below 0x20 and turn into '?'.
        const auto byte = static_cast<unsigned char>(c);
        text += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
    return text;
}

std::string ArchiveCheck::archiveName() const
{
    return kestrova::utf8FromPath(m_archive.filename());
}

bool ArchiveCheck::readDirectory(ExtractionFailure& failure)
{
    using Kind = ExtractionFailure::Kind;
    m_end = readEndRecord(m_archive);
    if (!m_end) {
        failure = {Kind::NotCompleteZip, archiveName()};
        return false;
    }
    std::ifstream in(m_archive, std::ios::binary);
    std::string directory(static_cast<std::size_t>(m_end->directorySize), '\0');
    in.seekg(static_cast<std::streamoff>(m_end->directoryOffset));
    // A short read and a directory that does not parse end alike, as DirectoryUnreadable.
    auto entries = in.read(directory.data(), static_cast<std::streamsize>(directory.size()))
                       ? parseZipDirectory(directory)
                       : std::nullopt;
    if (!entries) {
        failure = {Kind::DirectoryUnreadable, archiveName()};
        return false;
    }
    if (entries->size() != m_end->entryCount) {
        failure = {Kind::EntryCountMismatch, archiveName(), {}, m_end->entryCount, entries->size()};
        return false;
    }
    m_directory = std::move(*entries);
    m_listed = m_directory;
    // Stable, so entries that give the same offset keep the directory's order.
    std::stable_sort(m_listed.begin(), m_listed.end(),
                     [](const auto& a, const auto& b) { return a.localHeaderOffset < b.localHeaderOffset; });
    return true;
}

bool ArchiveCheck::checkEntries(const std::filesystem::path& stagingFolder, std::uint64_t alreadyWritten,
                                ExtractionFailure& failure)
{
    using Kind = ExtractionFailure::Kind;
    CompleteArchive headers;
    if (!headers.open(m_archive)) {
        failure = {Kind::ArchiveUnreadable, archiveName()};
        return false;
    }
    std::uint64_t total = 0;
    for (const ZipDirectoryEntry& entry : m_directory) {
        // A name that is not valid UTF-8 falls back to its raw bytes, so the failure can still
        // quote it.
        const auto name = [&] { return printableName(decodedName(entry).value_or(entry.name)); };
        const auto refuse = [&](Kind kind, std::string detail) {
            failure = {kind, name(), std::move(detail)};
            return false;
        };
        const auto local = readLocalHeader(headers, entry.localHeaderOffset);
        if (!local)
            return refuse(Kind::EntryRefused, "falta su cabecera local");
        if (const std::string mismatch = zipHeaderMismatch(entry, *local); !mismatch.empty())
            return refuse(Kind::EntryRefused, mismatch);
        // What a reader going header by header takes for the entry is what
        // the directory lists: each of the CRC-32 and the sizes in the local
        // header is the directory's or left open (0, or all ones for a size
        // given elsewhere), as the library itself demands; its own
        // complaint may go unheard behind one about the name
        // (headerReadAsSuch).
        const auto agrees = [](std::uint64_t local, std::uint64_t listed, bool size) {
            // For a listed size of 500, a local 0, 500 or 0xFFFFFFFF passes and 499 does not; a
            // CRC-32 gets no such allowance for all ones.
            return local == 0 || local == listed || (size && local == 0xFFFFFFFFu);
        };
        if (!agrees(local->crc32, entry.crc32, false) ||
            !agrees(local->compressedSize, entry.compressedSize, true) ||
            !agrees(local->uncompressedSize, entry.uncompressedSize, true)) {
            failure = {Kind::Damaged, archiveName(),
                       "la cabecera local de " + quoted(name()) +
                           " no coincide con el directorio en el CRC-32 o en los tamaños"};
            return false;
        }
        // One entry that does not read alone settles it for the archive, and no further
        // descriptors are read.
        if (m_entriesReadAlone) {
            // The first byte after the entry's data: a header at 1000 that takes 50 bytes, with
            // 200 of data, gives 1250.
            const std::uint64_t descriptor =
                entry.localHeaderOffset + local->headerSize + entry.compressedSize;
            m_entriesReadAlone =
                zipEntryReadsAlone(entry, *local, zipDescriptorCrc(headers.bytesAt(descriptor, 8)));
        }
        if (!libraryDecodes(entry.method))
            return refuse(Kind::UnsupportedMethod, zipMethodName(entry.method));
        // Held at the maximum instead of wrapping: a total 10 below it plus an entry of 20 would
        // otherwise come to 9 and seem to fit.
        total = entry.uncompressedSize > UINT64_MAX - total ? UINT64_MAX : total + entry.uncompressedSize;
    }
    // What was written early is already on the disk.
    total -= std::min(total, alreadyWritten);
    if (!fitsWithReserve(stagingFolder, total)) {
        failure = {Kind::NoDiskSpace, archiveName(), {}, total};
        return false;
    }
    return true;
}

std::optional<std::string> ArchiveCheck::nameOf(std::size_t index) const
{
    if (index >= m_listed.size())
        return std::nullopt;
    return decodedName(m_listed[index]);
}

} // namespace kestrova::updater
