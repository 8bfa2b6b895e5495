/*
 * Decodes an entry held whole in memory, copying Stored data or inflating Deflate data with
 * libdeflate, and accepts it only if its size and CRC-32 match.
 */
#include "WholeInflate.h"

#include <libdeflate.h>

namespace kestrova::updater {

struct WholeInflate::Decoder {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~Decoder() { libdeflate_free_decompressor(decompressor); }
};

WholeInflate::WholeInflate() : m_decoder(std::make_unique<Decoder>()) {}

WholeInflate::~WholeInflate() = default;

bool WholeInflate::decodes(std::uint16_t method) const
{
    // When the decompressor could not be allocated, Stored entries are still decoded and Deflate
    // ones refused.
    return method == 0 || (method == 8 && m_decoder->decompressor != nullptr);
}

// The decompressor is reused by each call, so one object serves one thread at a time. On false,
// `data` may already hold rejected bytes.
bool WholeInflate::decode(std::uint16_t method, std::string_view compressed, std::uint64_t size,
                          std::uint32_t crc, std::string& data)
{
    if (!decodes(method))
        return false;
    if (method == 0) {
        if (compressed.size() != size)
            return false;
        data.assign(compressed);
    } else {
        data.resize(static_cast<std::size_t>(size));
        // With the exact size asked for, a stream that decodes to less or more fails.
        if (libdeflate_deflate_decompress(m_decoder->decompressor, compressed.data(), compressed.size(),
                                          data.data(), data.size(), nullptr) != LIBDEFLATE_SUCCESS)
            return false;
    }
    return libdeflate_crc32(0, data.data(), data.size()) == crc;
}

} // namespace kestrova::updater
