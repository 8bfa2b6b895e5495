#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrova {

/// What readRegularFile found.
enum class RegularFileStatus {
    Read,       ///< the bytes are in `bytes`
    Missing,    ///< no file of that name
    NotRegular, ///< a symbolic link, a folder, a FIFO, a device, ...
    TooLarge,   ///< more than the bytes asked for at most
    Failed,     ///< it could not be opened or read
};

struct RegularFileContent {
    RegularFileStatus status = RegularFileStatus::Failed;
    std::string bytes;
};

/// Reads a small file the programs own (a version, a resume record, the
/// settings store) without trusting what stands under its name: a symbolic
/// link (a reparse point on Windows) is not followed, a FIFO or a device is
/// refused without ever waiting on it, and nothing larger than `maxBytes` is
/// read into memory.
RegularFileContent readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

} // namespace kestrova
