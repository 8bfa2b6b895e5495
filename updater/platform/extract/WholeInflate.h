// Decoding a small entry's data in one piece, where the build has a whole-buffer Deflate decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// Decodes the data of small Stored and Deflate entries in one call, which is
/// several times faster than the reading library's stream for the many small
/// files of a patch. One per worker; builds without the decoder (libdeflate)
/// get one that decodes nothing, and the library reads every entry.
class WholeInflate {
public:
    WholeInflate();
    ~WholeInflate();
    WholeInflate(const WholeInflate&) = delete;
    WholeInflate& operator=(const WholeInflate&) = delete;

    /// Whether this build decodes entries of `method` (0 Stored, 8 Deflate).
    bool decodes(std::uint16_t method) const;

    /// The data of an entry of `method`, from its `compressed` bytes, which
    /// must decode to exactly `size` bytes with the CRC-32 `crc`. False when
    /// they do not (damaged or forged data).
    bool decode(std::uint16_t method, std::string_view compressed, std::uint64_t size, std::uint32_t crc,
                std::string& data);

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace kestrova::updater
