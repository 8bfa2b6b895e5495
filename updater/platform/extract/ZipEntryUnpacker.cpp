/*
 * Turns one zip entry, its local header in memory and its data in a file, into a written file with
 * its size and SHA-256. EntryPiece presents the two parts to libarchive as one continuous stream.
 * unpack() reads the header from that stream, has the entry admitted, writes the data and then
 * reads the target back for the digest. A failure on the way goes through failed(), which deletes
 * the target so that no partial file stays behind.
 */
#include "ZipEntryUnpacker.h"

#include "ArchiveCheck.h"
#include "ArchiveSource.h"
#include "EntryWriter.h"
#include "FileDigest.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace kestrova::updater {

namespace {

/// The entry's local header from memory, then its data from a file.
class EntryPiece final : public ArchiveSource {
public:
    // Keeps a reference, so the bytes must outlive this object.
    explicit EntryPiece(const EntryBytes& bytes) : m_bytes(bytes) {}
    bool open() { return m_file.open(m_bytes.dataFile); }

private:
    // Maps a stream position to its part. With a 40-byte header, position 10 gives the 30 header
    // bytes left, and position 50 reads the file from dataOffset + 10. 0 marks the end of the
    // data, -1 a failed or cut read.
    std::int64_t bytesFrom(std::uint64_t position, const void** buffer) override
    {
        const std::uint64_t header = m_bytes.localHeader.size();
        if (position < header) {
            *buffer = m_bytes.localHeader.data() + position;
            return static_cast<std::int64_t>(header - position);
        }
        const std::uint64_t inData = position - header;
        if (inData >= m_bytes.dataLength)
            return 0;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), m_bytes.dataLength - inData));
        const std::int64_t got = m_file.readAt(m_bytes.dataOffset + inData, m_buffer.data(), wanted);
        // The data end before their length: the fetched piece is cut.
        if (got <= 0)
            return -1;
        *buffer = m_buffer.data();
        return got;
    }
    bool seekable() const override { return false; }

    const EntryBytes& m_bytes;
    SharedFileReader m_file;
    std::vector<char> m_buffer = std::vector<char>(256 * 1024);
};

UnpackedEntry failed(UnpackedEntry::State state, std::string why, const fs::path& target)
{
    std::error_code ignored;
    fs::remove(target, ignored);
    return {state, 0, {}, std::move(why)};
}

} // namespace

std::optional<std::string> ZipEntryUnpacker::entryName(const ZipDirectoryEntry& entry)
{
    return decodedName(entry);
}

// NotWritten stands for trouble with the files here: the piece not opened, the target not written
// or not read back. BadData stands for an entry that cannot be read or is not admitted.
UnpackedEntry ZipEntryUnpacker::unpack(const ZipDirectoryEntry& listed, const EntryBytes& bytes,
                                       const fs::path& target)
{
    using State = UnpackedEntry::State;
    EntryPiece piece(bytes);
    if (!piece.open())
        return failed(State::NotWritten, "no se pudo leer la parte descargada", target);
    // Declared after `piece`, so it is freed first, while the source it reads from still exists.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip_streamable(reader.get());
    if (piece.attach(reader.get()) != ARCHIVE_OK)
        return failed(State::BadData, "no se puede leer su cabecera", target);
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (!headerReadAsSuch(status, entry))
        return failed(State::BadData, "no se puede leer su cabecera", target);
    PlannedEntry planned;
    std::string refusal;
    // The name comes from the directory's entry, not from the local header.
    if (!admitEntry(entry, decodedName(listed), planned, refusal))
        return failed(State::BadData, refusal, target);
    if (planned.isFolder)
        return failed(State::BadData, "es una carpeta en la actualización", target);
    // The directory's size bounds what is written, whatever the header says.
    StagedFile staged = stagedFileOf(entry, 0, planned, target);
    staged.declared = static_cast<std::int64_t>(listed.uncompressedSize);
    ExtractionFailure failure;
    WrittenData written;
    if (!writeEntryData(
            reader.get(), staged, [] { return false; }, failure, &written))
        return failed(failure.kind == ExtractionFailure::Kind::EntryNotWritten ? State::NotWritten
                                                                               : State::BadData,
                      failure.text(), target);
    const auto sha256 = sha256OfFile(target);
    if (!sha256)
        return failed(State::NotWritten, "no se pudo leer lo escrito", target);
    return {State::Written, written.size, *sha256, {}};
}

} // namespace kestrova::updater
