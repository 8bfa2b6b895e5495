// Sha256 over CNG (bcrypt).
#include "Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <new>

namespace kestrova::updater {

namespace {

// One provider for the program's life, opened on first use.
BCRYPT_ALG_HANDLE provider()
{
    // Initialised once even when several threads hash first together. A failed open is remembered
    // as null and not tried again, so every later constructor throws.
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{nullptr};
        return opened;
    }();
    return handle;
}

} // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State()
    {
        // Null when the constructor threw before a hash was made.
        if (hash)
            BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    // The null buffer of size 0 leaves CNG to allocate the hash object itself.
    if (!provider() ||
        !BCRYPT_SUCCESS(BCryptCreateHash(provider(), &m_state->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes)
{
    // CNG takes at most 4 GiB at a time.
    while (!bytes.empty()) {
        // At most 1 GiB a turn, which also fits ULONG: 2.5 GiB goes in as 1, 1 and 0.5. Empty
        // input makes no call.
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        BCryptHashData(m_state->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0);
        bytes.remove_prefix(piece);
    }
}

std::string Sha256::hex()
{
    // CNG wants exactly the digest's length here, 32 bytes for SHA-256.
    unsigned char digest[32];
    BCryptFinishHash(m_state->hash, digest, sizeof digest, 0);
    return sha256Hex(digest);
}

} // namespace kestrova::updater
