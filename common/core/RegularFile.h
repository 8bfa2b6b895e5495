#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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

/// What openRegularFileForWriting found.
struct OpenedRegularFile {
    enum class Status {
        Opened,     ///< `descriptor` is open for reading and writing
        NotRegular, ///< a symbolic link (followed or not), a folder, a FIFO, a device, ...
        Failed,     ///< it could not be opened or created (`error` says why)
    };
    Status status = Status::Failed;
    /// A C runtime file descriptor (what QFile::open(int, ...) takes), the
    /// caller's to close; -1 unless opened.
    int descriptor = -1;
    std::string error;
};

/// Opens a file the programs write over time (a download in progress) for
/// reading and writing, creating it when missing and keeping its bytes.
/// What stands under its name is checked on the open file itself, so nothing
/// can be swapped in between: a symbolic link (a reparse point on Windows) is
/// neither followed nor written, a FIFO or a device is refused without ever
/// waiting on it.
OpenedRegularFile openRegularFileForWriting(const std::filesystem::path& file);

/// Closes a descriptor from openRegularFileForWriting nobody took over.
void closeFileDescriptor(int descriptor);

/// What writeNewFile did.
enum class NewFileStatus {
    Written, ///< the file was created and holds the bytes
    Taken,   ///< something (a file, a link, even one to nowhere) has that name; it was not touched
    Failed,  ///< it could not be created or written; nothing is left under the name
};

/// Creates `file` and writes `bytes` to it, only when nothing at all stands
/// under that name (created exclusively: never through a link, never over
/// an existing file).
NewFileStatus writeNewFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace kestrova
