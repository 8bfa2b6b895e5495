#include "ZipMethod.h"

#include <array>

namespace kestrova::updater {

namespace {

struct KnownMethod {
    std::uint16_t id;
    const char* name;
    ZipDecoder decoder;
};

// PPMd and WinZip's AES framing are the reading library's own (an encrypted
// entry is refused later, as such); Deflate64, Implode and the like it never reads.
constexpr std::array kKnownMethods{
    KnownMethod{0, "Store (sin compresión)", ZipDecoder::Builtin},
    KnownMethod{8, "Deflate", ZipDecoder::Zlib},
    KnownMethod{9, "Deflate64", ZipDecoder::None},
    KnownMethod{12, "BZip2", ZipDecoder::Bzip2},
    KnownMethod{14, "LZMA", ZipDecoder::Lzma},
    KnownMethod{93, "Zstandard", ZipDecoder::Zstd},
    KnownMethod{95, "XZ", ZipDecoder::Lzma},
    KnownMethod{98, "PPMd", ZipDecoder::Builtin},
    KnownMethod{99, "AES", ZipDecoder::Builtin},
};

} // namespace

ZipMethod ZipMethod::of(std::uint16_t id)
{
    for (const KnownMethod& known : kKnownMethods)
        if (known.id == id)
            return {id, known.name, known.decoder};
    return {id, "número " + std::to_string(id), ZipDecoder::None};
}

std::string zipMethodName(std::uint16_t method)
{
    return ZipMethod::of(method).name;
}

} // namespace kestrova::updater
