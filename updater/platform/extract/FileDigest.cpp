// FileDigest: SHA-256 of bytes and of files (libsodium), as the file record keeps them.
#include "FileDigest.h"

#include "SharedFileReader.h"

#include <sodium.h>

#include <vector>

namespace kestrova::updater {

struct Sha256::State {
    crypto_hash_sha256_state state;
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    crypto_hash_sha256_init(&m_state->state);
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes)
{
    crypto_hash_sha256_update(&m_state->state, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

std::string Sha256::hex()
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&m_state->state, digest);
    char text[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(text, sizeof text, digest, sizeof digest);
    return std::string(text, crypto_hash_sha256_BYTES * 2);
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
