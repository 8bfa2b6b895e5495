// Which program holds a client file open so that it cannot be moved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::updater {

/// A program that holds a file open against renaming and replacing.
struct FileHolder {
    std::string program;       ///< its name as the system shows it (UTF-8); empty when not known
    std::uint32_t process = 0; ///< its process number; 0 when not known
    bool operator==(const FileHolder&) const = default;
};

/// Whether another program holds `file` open so that it cannot be renamed,
/// replaced or removed now, and which one where the system can tell; nothing
/// when it can be (or a missing file, or a refusal for any other reason,
/// such as permissions). Asked after a move of `file` failed, to tell the
/// player what to close.
std::optional<FileHolder> holderOf(const std::filesystem::path& file);

} // namespace kestrova::updater
