#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kestrova::updater {

/// Reads a file from any offset, one call per read, without keeping others
/// from writing, renaming or removing it meanwhile (Windows refuses the last
/// two for a file open the ordinary way): a download can be read while it
/// arrives. A link in the file's place is not followed.
class SharedFileReader {
public:
    SharedFileReader() = default;
    ~SharedFileReader();
    SharedFileReader(const SharedFileReader&) = delete;
    SharedFileReader& operator=(const SharedFileReader&) = delete;

    bool open(const std::filesystem::path& file);

    /// Up to `size` bytes from `offset` into `buffer`: how many were read,
    /// 0 at the file's present end, -1 on a read error.
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size);

private:
    std::intptr_t m_handle = -1;
};

} // namespace kestrova::updater
