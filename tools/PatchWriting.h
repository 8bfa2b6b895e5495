// The archives kestrova-patch writes: zips (libarchive) and differences (HDiffPatch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

struct archive;

namespace kestrova::tools {

/// A zip archive written entry by entry, names in UTF-8 with the flag that
/// says so, each entry deflated or stored. Throws on any failure, in Spanish.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& file);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const std::string& name, const std::filesystem::path& source, bool deflate);
    void addText(const std::string& name, const std::string& text);
    void close();

private:
    void header(const std::string& name, std::uint64_t size, bool deflate);
    void data(const char* bytes, std::size_t size);
    void check(int status);

    std::ofstream m_out;
    std::unique_ptr<archive, int (*)(archive*)> m_writer;
};

/// Writes the difference (HDiffPatch, zlib) that makes `newFile` from
/// `oldFile`, streamed from both. Throws on any failure, in Spanish.
void makeDifference(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
                    const std::filesystem::path& difference);

} // namespace kestrova::tools
