// Sha256 over OpenSSL's libcrypto.
#include "Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace kestrova::updater {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // Also runs when the constructor throws, as m_state is complete by then; freeing a null
    // context does nothing.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defined where State is complete, which unique_ptr needs to delete it.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes)
{
    EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size());
}

std::string Sha256::hex()
{
    // Sized for the largest digest; SHA-256 fills the first 32 bytes, those sha256Hex() reads.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest, &length);
    return sha256Hex(digest);
}

} // namespace kestrova::updater
