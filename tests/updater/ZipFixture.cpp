/*
 * Produces archives for tests in two ways: writeZip has libarchive write a well-formed file to
 * disk, while forgedZip lays out the records by hand in memory, so that an entry's local header
 * and directory record can disagree. withLocalHeaderPadded and withBytesInserted then alter such
 * bytes, the first growing a length field before it leaves the insertion and the offset repairs to
 * the second. The remaining functions move bytes to and from files and describe a folder's content
 * as text that can be compared.
 */
#include "ZipFixture.h"

#include "LittleEndian.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kestrova::testing {

namespace {

// Windows paths are wide; the overload for the platform's path type is picked.
[[maybe_unused]] int openForWriting(archive* writer, const char* name)
{
    return archive_write_open_filename(writer, name);
}
// A platform calls just one of the two overloads, so both are marked as possibly unused.
[[maybe_unused]] int openForWriting(archive* writer, const wchar_t* name)
{
    return archive_write_open_filename_w(writer, name);
}

std::uint32_t crc32Of(std::string_view bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

} // namespace

ZipEntrySpec zipFile(std::string name, std::string data)
{
    return {std::move(name), std::move(data), ZipEntrySpec::Kind::File};
}

ZipEntrySpec zipFolder(std::string name)
{
    return {std::move(name), {}, ZipEntrySpec::Kind::Folder};
}

ZipEntrySpec zipSymlink(std::string name, std::string target)
{
    return {std::move(name), std::move(target), ZipEntrySpec::Kind::Symlink};
}

// The order of calls matters to libarchive: the format comes first because the "zip:" options
// address it, and options and passphrase have to be set before the file is opened.
void writeZip(const fs::path& file, const std::vector<ZipEntrySpec>& entries, ZipWriteOptions options)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    // Anything but ARCHIVE_OK throws, warnings included, so a test never goes on with an archive
    // that libarchive wrote with reservations. The error text may be null, hence the "?".
    auto check = [&](int status, const char* what) {
        if (status != ARCHIVE_OK)
            throw std::runtime_error(std::string(what) + ": " + (archive_error_string(writer.get()) ?: "?"));
    };
    check(archive_write_set_format_zip(writer.get()), "format");
    if (options.store)
        check(archive_write_set_options(writer.get(), "zip:compression=store"), "store");
    // Non-ASCII names in UTF-8 with the flag, whatever the locale; ASCII
    // names carry no flag, as most writers store them.
    check(archive_write_set_options(writer.get(), "zip:hdrcharset=UTF-8"), "hdrcharset");
    if (options.zip64)
        check(archive_write_set_options(writer.get(), "zip:zip64"), "zip64");
    if (options.encrypted) {
        check(archive_write_set_options(writer.get(), "zip:encryption=zipcrypt"), "encryption");
        check(archive_write_set_passphrase(writer.get(), "secreto"), "passphrase");
    }
    check(openForWriting(writer.get(), file.c_str()), "open");
    for (const auto& spec : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        // The names are UTF-8 whatever the locale (Windows' is not).
        archive_entry_update_pathname_utf8(entry.get(), spec.name.c_str());
        // A fixed time keeps the entries' dates the same from run to run.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (spec.kind) {
        case ZipEntrySpec::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            // The size has to be set before the header is written, as libarchive accepts no more
            // data for the entry than it announces.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(spec.data.size()));
            break;
        case ZipEntrySpec::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case ZipEntrySpec::Kind::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            // The target travels in the entry itself, so the data step below leaves symlinks out.
            archive_entry_copy_symlink(entry.get(), spec.data.c_str());
            break;
        }
        check(archive_write_header(writer.get(), entry.get()), "header");
        if (spec.kind == ZipEntrySpec::Kind::File && !spec.data.empty() &&
            archive_write_data(writer.get(), spec.data.data(), spec.data.size()) !=
                static_cast<la_ssize_t>(spec.data.size()))
            throw std::runtime_error("data: " + spec.name);
    }
    // Closing writes the directory and end record. It is done here because the deleter would close
    // too but drop the status.
    check(archive_write_close(writer.get()), "close");
}

// Flags stay 0 and both extra blocks empty, so a test can start from two agreeing records and
// change one side.
ForgedEntry forgedFile(const std::string& name, std::string data)
{
    ForgedEntry entry;
    entry.local.name = entry.listed.name = name;
    entry.data = std::move(data);
    return entry;
}

// Layout is all local headers with their data, then the directory, then the end record. Counts and
// lengths are cut to 16 bits and sizes and offsets to 32, with no Zip64 records, so entries must
// stay within those limits.
std::string forgedZip(const std::vector<ForgedEntry>& entries)
{
    using bytes::put16;
    using bytes::put32;
    // What both records say alike from the method on: stored, a fixed DOS
    // date, the CRC-32, both sizes, the name's and the extra block's lengths.
    const auto describe = [](std::string& out, const ForgedEntry& entry, const ForgedRecord& record) {
        put16(out, record.flags);
        // Method 0, time 0 and date 0x21, which is day 1 and month 1 (1 << 5) of year 0, or 1
        // January 1980.
        for (const std::uint16_t value : {0, 0, 0x21})
            put16(out, value);
        put32(out, crc32Of(entry.data));
        put32(out, static_cast<std::uint32_t>(entry.data.size()));
        put32(out, static_cast<std::uint32_t>(entry.data.size()));
        put16(out, static_cast<std::uint16_t>(record.name.size()));
        put16(out, static_cast<std::uint16_t>(record.extra.size()));
    };
    std::string zip;
    std::vector<std::uint32_t> offsets;
    for (const ForgedEntry& entry : entries) {
        // Taken before the header is appended, so it is the position the directory record must
        // give for this entry.
        offsets.push_back(static_cast<std::uint32_t>(zip.size()));
        put32(zip, 0x04034b50);
        put16(zip, 20); // version needed
        describe(zip, entry, entry.local);
        zip += entry.local.name + entry.local.extra + entry.data;
    }
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32(zip, 0x02014b50);
        put16(zip, 0x0314); // made on Unix
        put16(zip, 20);
        describe(zip, entries[i], entries[i].listed);
        for (const std::uint16_t value : {0, 0, 0}) // comment, disk, internal attributes
            put16(zip, value);
        // The upper 16 bits carry the Unix mode, here a regular file with permissions 0644.
        put32(zip, 0100644u << 16);
        put32(zip, offsets[i]);
        zip += entries[i].listed.name + entries[i].listed.extra;
    }
    // Has to be measured before the end record is appended, or its bytes would count as directory.
    const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directoryAt;
    put32(zip, 0x06054b50);
    // This disk, the directory's disk, the entries on this disk and the entries in total.
    for (const std::uint16_t value :
         {std::uint16_t{0}, std::uint16_t{0}, static_cast<std::uint16_t>(entries.size()),
          static_cast<std::uint16_t>(entries.size())})
        put16(zip, value);
    put32(zip, directorySize);
    put32(zip, directoryAt);
    put16(zip, 0);
    return zip;
}

// `at` must not fall inside the directory, whose recorded size is left as it is. Throws when there
// is no end record.
std::string withBytesInserted(std::string zip, std::size_t at, std::string_view bytes)
{
    using bytes::u16;
    using bytes::u32;
    // Corrects one 32-bit offset field. With 10 bytes inserted at 50, an offset of 40 stays and
    // one of 50 becomes 60. Four bytes replace four, so positions found earlier remain valid.
    const auto moved = [&](std::size_t field) {
        const std::uint32_t offset = u32(zip, field);
        if (offset < at)
            return;
        std::string value;
        bytes::put32(value, offset + static_cast<std::uint32_t>(bytes.size()));
        zip.replace(field, 4, value);
    };
    zip.insert(at, bytes);
    const std::size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string::npos)
        throw std::runtime_error("no end record");
    // The directory's own offset is corrected first, because the walk below starts from it.
    moved(end + 16);
    const std::uint32_t directory = u32(zip, end + 16);
    // A directory record is 46 fixed bytes plus name, extra block and comment, whose lengths stand
    // at 28, 30 and 32. The local header's offset is at 42.
    for (std::size_t record = directory; record < directory + u32(zip, end + 12);
         record += 46 + u16(zip, record + 28) + u16(zip, record + 30) + u16(zip, record + 32))
        moved(record + 42);
    return zip;
}

std::string withLocalHeaderPadded(std::string zip, std::size_t localHeader, std::string_view padding)
{
    const std::uint16_t extra = bytes::u16(zip, localHeader + 28);
    // Uses the old extra length, since the padding goes where the block ends now. With the header
    // at 0, a 5-byte name and no extra block, that is 35; 4 bytes of padding then make the length
    // 4.
    const std::size_t end = localHeader + 30 + bytes::u16(zip, localHeader + 26) + extra;
    std::string length;
    bytes::put16(length, static_cast<std::uint16_t>(extra + padding.size()));
    zip.replace(localHeader + 28, 2, length);
    return withBytesInserted(std::move(zip), end, padding);
}

std::string unicodePathField(std::string_view storedName, std::string_view unicodeName)
{
    std::string field;
    bytes::put16(field, 0x7075);
    // The length covers the version byte, the 4-byte CRC-32 and the name, but not the 4 bytes of
    // id and length: a 3-byte name gives 8.
    bytes::put16(field, static_cast<std::uint16_t>(5 + unicodeName.size()));
    field += '\x01';
    // The checksum is of the stored name, which lets a reader tell whether the field still belongs
    // to it.
    bytes::put32(field, crc32Of(storedName));
    field += unicodeName;
    return field;
}

std::string readBytes(const fs::path& file)
{
    // Binary mode keeps Windows from translating line ends, which would change archive bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, since a stream that did not open stays failed through the write.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

FolderSnapshot snapshotFolder(const fs::path& folder)
{
    FolderSnapshot snapshot;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // Does not follow links, so a symlink is described by its target text even when that
        // target is missing.
        const auto status = item.symlink_status();
        // Permissions appear in decimal: a file with mode 0644 holding "aaa" gives "perms 420 file
        // aaa".
        std::string description = "perms " + std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status))
            description += "link " + fs::read_symlink(item.path()).string();
        else if (fs::is_directory(status))
            description += "folder";
        else if (fs::is_regular_file(status))
            description += "file " + readBytes(item.path());
        else
            description += "other";
        snapshot[fs::relative(item.path(), folder).generic_string()] = description;
    }
    return snapshot;
}

} // namespace kestrova::testing
