#pragma once

#include "AsciiText.h"
#include "UpdateInterfaces.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater::signing {

// Patches and the version file may be signed by the server's operator with
// Ed25519 (libsodium's pre-hashed, multi-part form, so a large archive is
// streamed). What is signed is the file's name relative to the update address
// ("update/Parche7.zip", "VEREXE.txt"), one NUL byte, then the file's exact
// bytes: a signature cannot be moved to another patch number.

using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;

std::string toBase64(const std::uint8_t* bytes, std::size_t size);

/// Base64 text (blanks and line breaks around it ignored) of exactly 32 bytes.
std::optional<PublicKey> publicKeyFromBase64(std::string_view text);

/// The public key's base64 out of what an operator pastes: the bare base64,
/// or the whole line `kestrova-sign keygen` prints for INIT\Config.ini
/// ("Clave_Publica=<base64>", the name in any letter case, blanks around
/// the '=' allowed). Anything else comes back as it is, for
/// publicKeyFromBase64 to judge.
inline std::string_view publicKeyBase64Of(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    text = kestrova::trimmed(text, blanks);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos ||
        !kestrova::equalsIgnoringAsciiCase(kestrova::trimmed(text.substr(0, equals), blanks),
                                           "Clave_Publica"))
        return text;
    return kestrova::trimmed(text.substr(equals + 1), blanks);
}
std::optional<SecretKey> secretKeyFromBase64(std::string_view text);
/// The content of a ".sig" file: one line, the 64-byte signature in base64.
std::optional<Signature> signatureFromBase64(std::string_view text);

/// A ".sig" line may add an expiry after the signature:
/// "<base64> caduca=<seconds since 1970, UTC>". The expiry is signed with
/// the file (see signedName), so it cannot be moved; after it the signature
/// no longer counts. A line without one never expires.
///
/// A line written by today's kestrova-sign also carries the file's length,
/// and a second signature over the name, the length and the expiry alone:
/// "<base64> longitud=<bytes> <base64 of the length's signature> [caduca=...]".
/// That second signature can be checked before a byte of the archive has
/// arrived, so a verified length bounds the download; the first covers the
/// length too (see signedName), and the file's bytes. A line without a length
/// (an older .sig) verifies as it always did.
struct SignatureLine {
    Signature signature{};
    std::optional<std::int64_t> expires{};
    std::optional<std::int64_t> length{};
    Signature lengthSignature{}; ///< meaningful with `length` only
};
std::optional<SignatureLine> parseSignatureLine(std::string_view text);
std::string signatureLineText(const SignatureLine& line);

/// The name a signature covers: the relative name alone, or the name
/// followed by a NUL byte and "longitud=<bytes>" when the line carries a
/// length, and by a NUL byte and "caduca=<seconds>" when it carries an
/// expiry (a name never holds a NUL, so no signature without these fields can
/// pass for one with them, or the reverse).
std::string signedName(std::string_view relativeName, std::optional<std::int64_t> expires,
                       std::optional<std::int64_t> length = std::nullopt);

/// What the length's own signature covers: a fixed prefix, a NUL byte and
/// signedName(). It is signed as a plain Ed25519 message, never in the
/// pre-hashed form of the file signatures, so neither kind can pass for the
/// other.
std::string lengthStatement(std::string_view relativeName, std::optional<std::int64_t> expires,
                            std::int64_t length);

struct KeyPair {
    PublicKey publicKey;
    SecretKey secretKey;
};
KeyPair generateKeyPair();

/// Signs/verifies name + NUL + bytes, fed in pieces.
class Signer {
public:
    explicit Signer(std::string_view relativeName);
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    void update(const void* bytes, std::size_t size);
    Signature sign(const SecretKey& key);
    bool verify(const PublicKey& key, const Signature& signature);

private:
    struct State;
    State* m_state;
};

/// Signs a whole file, read in pieces. Nothing when the file cannot be read.
std::optional<Signature> signFile(const SecretKey& key, std::string_view relativeName,
                                  const std::filesystem::path& file);
/// The ".sig" line of today's kestrova-sign for `file`: its length, the
/// length's signature and the file's signature, which covers the length.
/// Nothing when the file cannot be read, or changes size while it is read.
std::optional<SignatureLine> signFileWithLength(const SecretKey& key, std::string_view relativeName,
                                                const std::filesystem::path& file,
                                                std::optional<std::int64_t> expires);
/// Whether the length of `line` is the one the operator signed for
/// `relativeName` (true for a line without a length: it has nothing to check).
bool verifyLength(const PublicKey& key, std::string_view relativeName, const SignatureLine& line);
/// The whole check of a line against a file: its length, then its bytes.
bool verifyFileLine(const PublicKey& key, std::string_view relativeName, const std::filesystem::path& file,
                    const SignatureLine& line);
bool verifyBytes(const PublicKey& key, std::string_view relativeName, std::string_view bytes,
                 const Signature& signature);

/// The update check's verifier for the public key of INIT\Config.ini
/// (`Clave_Publica`). A key that is not valid base64 of 32 bytes accepts
/// nothing, so a damaged setting never turns the checks off.
class PatchSignatureVerifier final : public SignatureVerifier {
public:
    /// Seconds since 1970 (UTC), for expiries; tests pass their own.
    using Clock = std::function<std::int64_t()>;

    explicit PatchSignatureVerifier(std::string_view publicKeyBase64);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    bool keyIsValid() const { return m_key.has_value(); }
    /// False in a build without libsodium (PatchSignature_unavailable.cpp).
    bool canVerify() const override;
    bool verifyText(const std::string& relativeName, const std::string& bytes,
                    const std::string& signatureText) override;
    bool verifyFile(const std::string& relativeName, const std::filesystem::path& file,
                    const std::string& signatureText) override;
    SignedLength signedLength(const std::string& relativeName, const std::string& signatureText) override;
    std::optional<std::int64_t> expiryOf(const std::string& signatureText) const override;
    bool expired(const std::string& signatureText) const override;

private:
    /// The signature of a line that has not expired.
    std::optional<SignatureLine> currentLine(const std::string& signatureText) const;

    std::optional<PublicKey> m_key;
    Clock m_clock;
};

} // namespace kestrova::updater::signing
