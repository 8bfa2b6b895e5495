#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

/// Replaces `target` with `bytes` so that a reader sees either the old file or
/// the complete new one: the bytes go to a temporary file in the same folder,
/// which is renamed over the target only once it is written and closed. That
/// file is created exclusively: whatever already stands under its name (a
/// link, a file) is neither followed nor truncated, and another name is used.
/// Returns false (and fills `error` when given) if anything failed; the target
/// is then untouched and the temporary file removed.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::string* error = nullptr);

/// The whole content of a file as raw bytes, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

} // namespace kestrova
