#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova::updater {

/// What the end of a zip archive says about its central directory.
struct ZipEndRecord {
    std::uint64_t entryCount = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0;

    /// How many bytes from the end of an archive `find` needs to see at most:
    /// the end record with the longest comment, the Zip64 locator and record.
    static constexpr std::uint64_t kTailSize = 22 + 0xFFFF + 20 + 56;

    /// Reads the end record from `tail`, the last bytes of an archive whose
    /// first byte sits at `tailOffset` in the file. Uses the Zip64 record when
    /// the archive has one. Nothing when no sound end record is found.
    static std::optional<ZipEndRecord> find(std::string_view tail, std::uint64_t tailOffset);
};

} // namespace kestrova::updater
