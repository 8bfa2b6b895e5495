#include "PatchSignature.h"

#include "WholeNumber.h"

#include <chrono>

#include <sodium.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace kestrova::updater::signing {

namespace {

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

template <std::size_t N> std::optional<std::array<std::uint8_t, N>> decodeExactly(std::string_view text)
{
    ensureSodium();
    text = trimmed(text);
    std::array<std::uint8_t, N> out{};
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (length != N || end != text.data() + text.size())
        return std::nullopt;
    return out;
}

} // namespace

std::string toBase64(const std::uint8_t* bytes, std::size_t size)
{
    ensureSodium();
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

std::optional<PublicKey> publicKeyFromBase64(std::string_view text)
{
    return decodeExactly<crypto_sign_PUBLICKEYBYTES>(text);
}

std::optional<SecretKey> secretKeyFromBase64(std::string_view text)
{
    return decodeExactly<crypto_sign_SECRETKEYBYTES>(text);
}

std::optional<Signature> signatureFromBase64(std::string_view text)
{
    return decodeExactly<crypto_sign_BYTES>(text);
}

std::optional<SignatureLine> parseSignatureLine(std::string_view text)
{
    constexpr std::string_view expiryKey = " caduca=";
    SignatureLine line;
    const std::size_t expiryAt = text.find(expiryKey);
    std::string_view base64 = text.substr(0, expiryAt);
    if (expiryAt != std::string_view::npos) {
        std::string_view number = text.substr(expiryAt + expiryKey.size());
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
            number.remove_suffix(1);
        const auto seconds = parseWholeNumber<std::int64_t>(number);
        if (!seconds || *seconds < 0)
            return std::nullopt;
        line.expires = *seconds;
    }
    const auto signature = signatureFromBase64(base64);
    if (!signature)
        return std::nullopt;
    line.signature = *signature;
    return line;
}

std::string signatureLineText(const SignatureLine& line)
{
    std::string text = toBase64(line.signature.data(), line.signature.size());
    if (line.expires)
        text += " caduca=" + std::to_string(*line.expires);
    return text + "\n";
}

std::string signedName(std::string_view relativeName, std::optional<std::int64_t> expires)
{
    std::string name(relativeName);
    if (expires) {
        name += '\0';
        name += "caduca=" + std::to_string(*expires);
    }
    return name;
}

KeyPair generateKeyPair()
{
    ensureSodium();
    KeyPair pair{};
    crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

struct Signer::State {
    crypto_sign_state sodium;
};

Signer::Signer(std::string_view relativeName) : m_state(new State)
{
    ensureSodium();
    crypto_sign_init(&m_state->sodium);
    update(relativeName.data(), relativeName.size());
    const unsigned char separator = 0;
    update(&separator, 1);
}

Signer::~Signer()
{
    sodium_memzero(m_state, sizeof(State));
    delete m_state;
}

void Signer::update(const void* bytes, std::size_t size)
{
    crypto_sign_update(&m_state->sodium, static_cast<const unsigned char*>(bytes), size);
}

Signature Signer::sign(const SecretKey& key)
{
    Signature signature{};
    crypto_sign_final_create(&m_state->sodium, signature.data(), nullptr, key.data());
    return signature;
}

bool Signer::verify(const PublicKey& key, const Signature& signature)
{
    // libsodium takes the signature as non-const; give it a copy.
    Signature copy = signature;
    return crypto_sign_final_verify(&m_state->sodium, copy.data(), key.data()) == 0;
}

namespace {

bool feedFile(Signer& signer, const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            signer.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

} // namespace

std::optional<Signature> signFile(const SecretKey& key, std::string_view relativeName,
                                  const std::filesystem::path& file)
{
    Signer signer(relativeName);
    if (!feedFile(signer, file))
        return std::nullopt;
    return signer.sign(key);
}

bool verifyFile(const PublicKey& key, std::string_view relativeName, const std::filesystem::path& file,
                const Signature& signature)
{
    Signer signer(relativeName);
    return feedFile(signer, file) && signer.verify(key, signature);
}

bool verifyBytes(const PublicKey& key, std::string_view relativeName, std::string_view bytes,
                 const Signature& signature)
{
    Signer signer(relativeName);
    signer.update(bytes.data(), bytes.size());
    return signer.verify(key, signature);
}

PatchSignatureVerifier::PatchSignatureVerifier(std::string_view publicKeyBase64)
    : m_key(publicKeyFromBase64(publicKeyBase64)), m_clock([] {
          return std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
              .count();
      })
{
}

bool PatchSignatureVerifier::canVerify() const
{
    return true;
}

std::optional<SignatureLine> PatchSignatureVerifier::currentLine(const std::string& signatureText) const
{
    auto line = parseSignatureLine(signatureText);
    if (line && line->expires && m_clock() >= *line->expires)
        return std::nullopt;
    return line;
}

bool PatchSignatureVerifier::verifyText(const std::string& relativeName, const std::string& bytes,
                                        const std::string& signatureText)
{
    const auto line = currentLine(signatureText);
    return m_key && line &&
           verifyBytes(*m_key, signedName(relativeName, line->expires), bytes, line->signature);
}

bool PatchSignatureVerifier::verifyFile(const std::string& relativeName, const std::filesystem::path& file,
                                        const std::string& signatureText)
{
    const auto line = currentLine(signatureText);
    return m_key && line &&
           signing::verifyFile(*m_key, signedName(relativeName, line->expires), file, line->signature);
}

} // namespace kestrova::updater::signing
