// The zip compression methods this program knows of: their names and what decodes them.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova::updater {

/// What a build needs to decode a method: nothing beyond the reading
/// library itself, one of the compression libraries it may be built with,
/// or nothing at all can (the library never reads it).
enum class ZipDecoder { Builtin, Zlib, Bzip2, Lzma, Zstd, None };

/// One zip compression method as operators know it.
struct ZipMethod {
    std::uint16_t id = 0;
    std::string name;                      ///< e.g. "Deflate64"; "número N" for one without a common name
    ZipDecoder decoder = ZipDecoder::None; ///< what reading it takes

    /// The method numbered `id` in an archive's directory.
    static ZipMethod of(std::uint16_t id);
};

/// The name operators know a zip compression method by.
std::string zipMethodName(std::uint16_t method);

} // namespace kestrova::updater
