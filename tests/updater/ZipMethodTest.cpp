// The zip compression methods: the names operators read in a refusal, and
// what a build needs to read each one.
#include "ZipMethod.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using kestrova::updater::ZipDecoder;
using kestrova::updater::ZipMethod;
using kestrova::updater::zipMethodName;

namespace {

TEST(ZipMethodTest, NamesEachMethodAndWhatDecodesIt)
{
    const struct {
        std::uint16_t id;
        std::string name;
        ZipDecoder decoder;
    } cases[] = {
        // Read by the library itself, whatever it was built with.
        {0, "Store (sin compresión)", ZipDecoder::Builtin},
        {98, "PPMd", ZipDecoder::Builtin},
        {99, "AES", ZipDecoder::Builtin}, // the entry is then refused as encrypted
        // Read with a compression library the build may lack.
        {8, "Deflate", ZipDecoder::Zlib},
        {12, "BZip2", ZipDecoder::Bzip2},
        {14, "LZMA", ZipDecoder::Lzma},
        {95, "XZ", ZipDecoder::Lzma},
        {93, "Zstandard", ZipDecoder::Zstd},
        // Never read, by name or by number.
        {9, "Deflate64", ZipDecoder::None},
        {1, "número 1", ZipDecoder::None},
        {6, "número 6", ZipDecoder::None},
        {97, "número 97", ZipDecoder::None},
        {65535, "número 65535", ZipDecoder::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const ZipMethod method = ZipMethod::of(c.id);
        EXPECT_EQ(method.id, c.id);
        EXPECT_EQ(method.name, c.name);
        EXPECT_EQ(method.decoder, c.decoder);
        EXPECT_EQ(zipMethodName(c.id), c.name);
    }
}

} // namespace
