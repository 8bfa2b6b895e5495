// The texts the programs write for themselves, line by line, closed by "fin <n>".
#pragma once

// The file record and a companion's manifest are written the same way:
// UTF-8 lines, each ended by a line break, fields split by tabs with a path
// last, and a closing line "fin <n>" that tells a text cut short from a
// whole one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// A whole text: its lines before the closing one, and the number that line gives.
struct ClosedText {
    std::vector<std::string_view> lines; ///< without their line breaks
    std::uint64_t count = 0;
};

/// The lines of `text` before its closing line "fin <n>"; nothing when a
/// line is cut (no line break), the closing line is missing or malformed,
/// or anything follows it.
std::optional<ClosedText> closedLines(std::string_view text);

/// Whether `text` is a SHA-256 in lower-case hexadecimal.
bool isSha256Hex(std::string_view text);

/// The `count` tab-separated fields of `line`, the last taking the rest (a
/// path may hold anything but a line break); empty when it has fewer.
std::vector<std::string_view> tabFields(std::string_view line, std::size_t count);

} // namespace kestrova::updater
