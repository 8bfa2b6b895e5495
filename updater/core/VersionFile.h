#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// Outcome of reading the local version file.
struct VersionRead {
    bool ok = false;          ///< false: the file exists but does not hold a 16-bit whole number
    std::int16_t version = 0; ///< the version when ok; a missing or empty file is version 0
    std::string error;        ///< what went wrong, for the status log
};

/// Parses a version as the client and the server write it: a whole number in
/// -32768..32767, blanks, tabs and line breaks around it ignored, an optional
/// sign. Empty text, fractions and anything else give nothing.
std::optional<std::int16_t> parseVersionText(std::string_view text);

/// Where the version record stands in the client folder.
inline constexpr std::string_view kVersionRecordPath = "INIT/Update.ini";

/// The exact bytes of INIT\Update.ini for a version: " 12 \r\n", "-3 \r\n".
std::string versionFileBytes(std::int16_t version);

VersionRead Leer_Version(const std::filesystem::path& file);

/// Writes the version file atomically. Returns false (with `error`) on failure,
/// leaving the previous file as it was.
bool Guardar_Version(const std::filesystem::path& file, std::int16_t version, std::string* error = nullptr);

} // namespace kestrova::updater
