#include "ZipFixture.h"

#include <archive.h>
#include <archive_entry.h>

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
[[maybe_unused]] int openForWriting(archive* writer, const wchar_t* name)
{
    return archive_write_open_filename_w(writer, name);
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

void writeZip(const fs::path& file, const std::vector<ZipEntrySpec>& entries, ZipWriteOptions options)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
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
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (spec.kind) {
        case ZipEntrySpec::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(spec.data.size()));
            break;
        case ZipEntrySpec::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case ZipEntrySpec::Kind::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_copy_symlink(entry.get(), spec.data.c_str());
            break;
        }
        check(archive_write_header(writer.get(), entry.get()), "header");
        if (spec.kind == ZipEntrySpec::Kind::File && !spec.data.empty() &&
            archive_write_data(writer.get(), spec.data.data(), spec.data.size()) !=
                static_cast<la_ssize_t>(spec.data.size()))
            throw std::runtime_error("data: " + spec.name);
    }
    check(archive_write_close(writer.get()), "close");
}

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

FolderSnapshot snapshotFolder(const fs::path& folder)
{
    FolderSnapshot snapshot;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto status = item.symlink_status();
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
