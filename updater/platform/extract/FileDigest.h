// FileDigest: SHA-256 of bytes and of files, as the file record keeps them.
#pragma once

#include "Sha256.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256Of(std::string_view bytes);

/// Told how many bytes of the file have been read so far; returns false to
/// stop reading.
using DigestProgress = std::function<bool(std::uint64_t bytesRead)>;

/// The SHA-256 of the whole `file` in lower-case hexadecimal, read in large
/// pieces; nothing when it cannot be read to its end (or `progress` stopped it).
std::optional<std::string> sha256OfFile(const std::filesystem::path& file,
                                        const DigestProgress& progress = {});

} // namespace kestrova::updater
