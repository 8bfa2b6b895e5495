// FileDigest: SHA-256 of bytes and of files, as the file record keeps them.
#include "FileDigest.h"

#include "SharedFileReader.h"

#include <vector>

namespace kestrova::updater {

std::string sha256Hex(const unsigned char* digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    return text;
}

std::string sha256Of(std::string_view bytes)
{
    Sha256 digest;
    digest.add(bytes);
    return digest.hex();
}

std::optional<std::string> sha256OfFile(const std::filesystem::path& file, const DigestProgress& progress)
{
    // Read without keeping others from renaming or removing the file
    // meanwhile: the game may be looking at it too.
    SharedFileReader reader;
    if (!reader.open(file))
        return std::nullopt;
    Sha256 digest;
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const std::int64_t got = reader.readAt(total, buffer.data(), buffer.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return digest.hex();
        digest.add({buffer.data(), static_cast<std::size_t>(got)});
        total += static_cast<std::uint64_t>(got);
        if (progress && !progress(total))
            return std::nullopt;
    }
}

} // namespace kestrova::updater
