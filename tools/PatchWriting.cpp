// The archives kestrova-patch writes: zips (libarchive) and differences (HDiffPatch).
#include "PatchWriting.h"

#include "Utf8Path.h"

#include <archive.h>
#include <archive_entry.h>
#include <diff.h>
#include <file_for_patch.h>
// The zlib encoder of HDiffPatch's plugin set; the launcher's side decodes it.
#define _CompressPlugin_zlib
#include <compress_plugin_demo.h>

#include <ctime>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using kestrova::utf8FromPath;

namespace kestrova::tools {

namespace {

// libarchive hands over finished bytes here, with `data` being the address of m_out. Returning -1
// makes the libarchive call in progress fail, which then reaches check.
la_ssize_t writeSink(archive*, void* data, const void* bytes, size_t size)
{
    auto* out = static_cast<std::ofstream*>(data);
    out->write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return *out ? static_cast<la_ssize_t>(size) : -1;
}

} // namespace

// The format must be set before its options, and both before the archive is opened. m_out is
// declared before m_writer, so it is destroyed after it: freeing the writer may still write
// through the sink.
ZipWriter::ZipWriter(const fs::path& file)
    : m_out(file, std::ios::binary | std::ios::trunc), m_writer(archive_write_new(), archive_write_free)
{
    if (!m_out)
        throw std::runtime_error("no se puede escribir " + utf8FromPath(file));
    check(archive_write_set_format_zip(m_writer.get()));
    // Non-ASCII names in UTF-8 with the flag that says so.
    check(archive_write_set_options(m_writer.get(), "zip:hdrcharset=UTF-8"));
    // A last block of 1 byte means no padding, so the file ends where the zip does.
    check(archive_write_set_bytes_in_last_block(m_writer.get(), 1));
    // libarchive keeps this address, so the object must stay where it is; the deleted copy
    // operations see to that.
    check(archive_write_open(m_writer.get(), &m_out, nullptr, writeSink, nullptr));
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const std::string& name, const fs::path& source, bool deflate)
{
    std::ifstream in(source, std::ios::binary);
    std::error_code error;
    // The size goes into the entry's header before any content, so `source` must not change while
    // it is being added.
    const auto size = fs::file_size(source, error);
    if (!in || error)
        throw std::runtime_error("no se puede leer " + utf8FromPath(source));
    header(name, size, deflate);
    std::vector<char> buffer(1 << 20);
    // A file of 2.5 MiB is read as 1, 1 and 0.5 MiB, the short read ending the loop. One of
    // exactly 2 MiB takes a third read of 0 bytes, which data() skips.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        data(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
}

void ZipWriter::addText(const std::string& name, const std::string& text)
{
    header(name, text.size(), true);
    data(text.data(), text.size());
}

// Writes the zip's central directory, so it comes after the last entry. It is a separate call
// because the destructor reports no failure.
void ZipWriter::close()
{
    check(archive_write_close(m_writer.get()));
}

// Begins an entry; `size` bytes passed to data() must follow before the next one.
void ZipWriter::header(const std::string& name, std::uint64_t size, bool deflate)
{
    // Chosen entry by entry: a difference is compressed already.
    check(deflate ? archive_write_zip_set_compression_deflate(m_writer.get())
                  : archive_write_zip_set_compression_store(m_writer.get()));
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_update_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    // Entries carry the time of packing, not that of the source file, so packing the same files
    // again gives different bytes.
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    check(archive_write_header(m_writer.get(), entry.get()));
}

void ZipWriter::data(const char* bytes, std::size_t size)
{
    // archive_write_data returns a byte count and not a status, so a short write is turned into a
    // failure that check can throw.
    if (size > 0 && archive_write_data(m_writer.get(), bytes, size) != static_cast<la_ssize_t>(size))
        check(ARCHIVE_FATAL);
}

void ZipWriter::check(int status)
{
    // Warnings throw too, since anything but ARCHIVE_OK counts as failure. libarchive may have no
    // text for it, hence the fallback.
    if (status != ARCHIVE_OK) {
        const char* text = archive_error_string(m_writer.get());
        throw std::runtime_error(std::string("no se puede escribir el archivo zip: ") +
                                 (text ? text : "error desconocido"));
    }
}

// The size of the blocks HDiffPatch matches: memory and time grow as it shrinks.
constexpr std::size_t matchBlock = 64;

void makeDifference(const fs::path& oldFile, const fs::path& newFile, const fs::path& difference)
{
    hpatch_TFileStreamInput oldInput;
    hpatch_TFileStreamInput newInput;
    hpatch_TFileStreamOutput output;
    // All three are initialised before anything can throw, so Closer can close even those never
    // opened.
    hpatch_TFileStreamInput_init(&oldInput);
    hpatch_TFileStreamInput_init(&newInput);
    hpatch_TFileStreamOutput_init(&output);
    struct Closer {
        hpatch_TFileStreamInput* a;
        hpatch_TFileStreamInput* b;
        hpatch_TFileStreamOutput* c;
        ~Closer()
        {
            hpatch_TFileStreamInput_close(a);
            hpatch_TFileStreamInput_close(b);
            hpatch_TFileStreamOutput_close(c);
        }
    } closer{&oldInput, &newInput, &output};
    if (!hpatch_TFileStreamInput_open(&oldInput, utf8FromPath(oldFile).c_str()) ||
        !hpatch_TFileStreamInput_open(&newInput, utf8FromPath(newFile).c_str()))
        throw std::runtime_error("no se puede leer " + utf8FromPath(newFile) + " o su versión anterior");
    // The length of the difference is not known beforehand, so no fixed size is given.
    if (!hpatch_TFileStreamOutput_open(&output, utf8FromPath(difference).c_str(), hpatch_kNullStreamPos))
        throw std::runtime_error("no se puede escribir " + utf8FromPath(difference));
    // The header is written again at the end, where the sizes are known.
    hpatch_TFileStreamOutput_setRandomOut(&output, hpatch_TRUE);
    // HDiffPatch takes the new file first and the old one second, the reverse of this function's
    // own parameters.
    create_compressed_diff_stream(&newInput.base, &oldInput.base, &output.base, &zlibCompressPlugin.base,
                                  matchBlock);
    // Closed here because an error may only show at this point, and Closer's destructor ignores
    // results. Closing again there does nothing.
    if (!hpatch_TFileStreamOutput_close(&output))
        throw std::runtime_error("no se pudo escribir entera " + utf8FromPath(difference));
}

} // namespace kestrova::tools
