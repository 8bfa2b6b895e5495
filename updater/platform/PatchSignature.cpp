/*
 * Signs content with Ed25519 through libsodium, verifies it, and converts signature lines to and
 * from text. A Signer hashes a name, a NUL byte and the content in pieces, and its final call
 * creates or checks the signature. signFileWithLength and the verifying functions build the signed
 * bytes through the same signedName and lengthStatement, so a change to either invalidates lines
 * already published. PatchSignatureVerifier parses a line, drops it once expired, checks the
 * length's signature and then the content. Bad input or an unreadable file gives false or an empty
 * optional; a libsodium that cannot start throws.
 */
#include "PatchSignature.h"

#include "WholeNumber.h"

#include <chrono>

#include <sodium.h>

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrova::updater::signing {

namespace {

void ensureSodium()
{
    // A function-local static runs sodium_init once, even with several threads arriving together.
    // The result is kept, so after a failure each later call throws too.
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

// N is the exact decoded size: shorter or longer data gives nothing, so callers never see a partly
// filled key or signature.
template <std::size_t N> std::optional<std::array<std::uint8_t, N>> decodeExactly(std::string_view text)
{
    ensureSodium();
    text = trimmed(text);
    std::array<std::uint8_t, N> out{};
    std::size_t length = 0;
    const char* end = nullptr;
    // The null argument is the set of characters to ignore, so a blank inside the base64 ends the
    // decoding. Because an end pointer is passed, libsodium leaves trailing text for the caller to
    // detect, which the comparison with the end of the text does. Data longer than N fails in the
    // call itself.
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
    // The encoded length counts a terminating NUL: 64 bytes need 88 characters plus one, 89 in
    // all. The resize below cuts that NUL off, otherwise it would end up inside the signature
    // line.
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

namespace {

/// The blank-separated fields of a line, without the line break.
std::vector<std::string_view> fieldsOf(std::string_view text)
{
    std::vector<std::string_view> fields;
    text = trimmed(text);
    while (!text.empty()) {
        // For the last field there is no blank left and end is npos; substr then takes the rest,
        // and the empty remainder ends the loop. Trimming after each field makes a run of blanks
        // count as one separator.
        const std::size_t end = text.find_first_of(" \t\r\n");
        fields.push_back(text.substr(0, end));
        text = trimmed(end == std::string_view::npos ? std::string_view() : text.substr(end));
    }
    return fields;
}

// An empty optional means the key is absent; a key with nothing after it gives an empty value,
// which is left to the number parser.
std::optional<std::string_view> valueOf(std::string_view field, std::string_view key)
{
    if (!field.starts_with(key))
        return std::nullopt;
    return field.substr(key.size());
}

constexpr std::string_view lengthKey = "longitud=";
constexpr std::string_view expiryKey = "caduca=";

} // namespace

// The order of the fields is fixed, and next counts those consumed. With a signature,
// longitud=1200, its signature and caduca=1700000000 there are four fields, and next goes 1, 3, 4.
// Put caduca first and next stops at 2, so the line is refused.
std::optional<SignatureLine> parseSignatureLine(std::string_view text)
{
    // "<signature> [longitud=<bytes> <length's signature>] [caduca=<seconds>]"
    const auto fields = fieldsOf(text);
    if (fields.empty())
        return std::nullopt;
    SignatureLine line;
    const auto signature = signatureFromBase64(fields[0]);
    if (!signature)
        return std::nullopt;
    line.signature = *signature;
    std::size_t next = 1;
    if (next < fields.size()) {
        if (const auto value = valueOf(fields[next], lengthKey)) {
            const auto bytes = parseDigits<std::int64_t>(*value);
            // The length and its signature are only accepted as a pair. The bounds test comes
            // first because the line may end right after the length.
            const auto lengthSignature =
                next + 1 < fields.size() ? signatureFromBase64(fields[next + 1]) : std::nullopt;
            if (!bytes || !lengthSignature)
                return std::nullopt;
            line.length = *bytes;
            line.lengthSignature = *lengthSignature;
            next += 2;
        }
    }
    if (next < fields.size()) {
        if (const auto value = valueOf(fields[next], expiryKey)) {
            const auto seconds = parseWholeNumber<std::int64_t>(*value);
            if (!seconds || *seconds < 0)
                return std::nullopt;
            line.expires = *seconds;
            ++next;
        }
    }
    // An unknown, repeated or misplaced field is left unconsumed and voids the whole line, rather
    // than being ignored.
    if (next != fields.size())
        return std::nullopt;
    return line;
}

// Writes the fields in the order parseSignatureLine expects them, so a change here needs the same
// change there.
std::string signatureLineText(const SignatureLine& line)
{
    std::string text = toBase64(line.signature.data(), line.signature.size());
    if (line.length)
        text += " " + std::string(lengthKey) + std::to_string(*line.length) + " " +
                toBase64(line.lengthSignature.data(), line.lengthSignature.size());
    if (line.expires)
        text += " " + std::string(expiryKey) + std::to_string(*line.expires);
    return text + "\n";
}

std::string signedName(std::string_view relativeName, std::optional<std::int64_t> expires,
                       std::optional<std::int64_t> length)
{
    std::string name(relativeName);
    if (length) {
        // The NUL is appended as a single character, since a C string literal would end at it. For
        // update/Parche7.zip with length 1200 and expiry 1700000000 the result is the name, NUL,
        // longitud=1200, NUL, caduca=1700000000. The length goes first whenever both are present.
        name += '\0';
        name += std::string(lengthKey) + std::to_string(*length);
    }
    if (expires) {
        name += '\0';
        name += std::string(expiryKey) + std::to_string(*expires);
    }
    return name;
}

std::string lengthStatement(std::string_view relativeName, std::optional<std::int64_t> expires,
                            std::int64_t length)
{
    std::string statement = "kestrova-longitud";
    statement += '\0';
    return statement + signedName(relativeName, expires, length);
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

// The name and its separator enter the hash before any content, so callers feed only the content
// through update.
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
    // sodium_memzero is used because a plain memset just before delete could be optimised away.
    sodium_memzero(m_state, sizeof(State));
    delete m_state;
}

void Signer::update(const void* bytes, std::size_t size)
{
    crypto_sign_update(&m_state->sodium, static_cast<const unsigned char*>(bytes), size);
}

// Finalises the hash state, as verify does, so one Signer serves for one signature or one check
// and takes no more bytes afterwards.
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

/// The number of bytes fed, or nothing when the file cannot be read.
std::optional<std::int64_t> feedFile(Signer& signer, const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<char> buffer(1 << 16);
    std::int64_t fed = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail bit, yet its bytes count. A
        // 70000-byte file arrives as 65536 and then 4464, so gcount is looked at before the loop
        // tests the stream again.
        if (in.gcount() > 0) {
            signer.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
            fed += in.gcount();
        }
    }
    // Reaching the end sets eof and fail but not bad, so only a real read error is refused here.
    // An empty file gives 0, not an empty optional.
    if (in.bad())
        return std::nullopt;
    return fed;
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

std::optional<SignatureLine> signFileWithLength(const SecretKey& key, std::string_view relativeName,
                                                const std::filesystem::path& file,
                                                std::optional<std::int64_t> expires)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return std::nullopt;
    SignatureLine line;
    line.expires = expires;
    line.length = static_cast<std::int64_t>(size);
    Signer signer(signedName(relativeName, expires, line.length));
    // The length is signed before the bytes are read: a file that changes
    // meanwhile is signed again later rather than with a wrong length.
    if (feedFile(signer, file) != line.length)
        return std::nullopt;
    line.signature = signer.sign(key);
    const std::string statement = lengthStatement(relativeName, expires, *line.length);
    crypto_sign_detached(line.lengthSignature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(statement.data()), statement.size(),
                         key.data());
    return line;
}

bool verifyLength(const PublicKey& key, std::string_view relativeName, const SignatureLine& line)
{
    if (!line.length)
        return true;
    ensureSodium();
    const std::string statement = lengthStatement(relativeName, line.expires, *line.length);
    return crypto_sign_verify_detached(line.lengthSignature.data(),
                                       reinterpret_cast<const unsigned char*>(statement.data()),
                                       statement.size(), key.data()) == 0;
}

// The length's signature is checked before the file is opened. The expiry only enters the signed
// name here; comparing it with the clock is the caller's part.
bool verifyFileLine(const PublicKey& key, std::string_view relativeName, const std::filesystem::path& file,
                    const SignatureLine& line)
{
    if (!verifyLength(key, relativeName, line))
        return false;
    Signer signer(signedName(relativeName, line.expires, line.length));
    const auto fed = feedFile(signer, file);
    return fed && (!line.length || *fed == *line.length) && signer.verify(key, line.signature);
}

// The name is hashed as given, so for a line with a length or expiry the caller passes the result
// of signedName.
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

std::optional<std::int64_t> PatchSignatureVerifier::expiryOf(const std::string& signatureText) const
{
    const auto line = parseSignatureLine(signatureText);
    return line ? line->expires : std::nullopt;
}

// A line that does not parse or has no expiry counts as not expired.
bool PatchSignatureVerifier::expired(const std::string& signatureText) const
{
    const auto expiry = expiryOf(signatureText);
    return expiry && m_clock() >= *expiry;
}

std::optional<SignatureLine> PatchSignatureVerifier::currentLine(const std::string& signatureText) const
{
    auto line = parseSignatureLine(signatureText);
    // The expiry second itself is already too late: with caduca=100 a line counts at 99 and not at
    // 100. Malformed and expired lines both come back empty, so the verifying methods refuse them
    // alike.
    if (line && line->expires && m_clock() >= *line->expires)
        return std::nullopt;
    return line;
}

bool PatchSignatureVerifier::verifyText(const std::string& relativeName, const std::string& bytes,
                                        const std::string& signatureText)
{
    const auto line = currentLine(signatureText);
    // The order matters: the key and line are tested before they are dereferenced, and the cheap
    // size comparison runs before the content is hashed.
    return m_key && line && verifyLength(*m_key, relativeName, *line) &&
           (!line->length || *line->length == static_cast<std::int64_t>(bytes.size())) &&
           verifyBytes(*m_key, signedName(relativeName, line->expires, line->length), bytes, line->signature);
}

bool PatchSignatureVerifier::verifyFile(const std::string& relativeName, const std::filesystem::path& file,
                                        const std::string& signatureText)
{
    const auto line = currentLine(signatureText);
    return m_key && line && verifyFileLine(*m_key, relativeName, file, *line);
}

SignedLength PatchSignatureVerifier::signedLength(const std::string& relativeName,
                                                  const std::string& signatureText)
{
    const auto line = currentLine(signatureText);
    if (!m_key || !line || !verifyLength(*m_key, relativeName, *line))
        return {false, std::nullopt};
    // True with an empty length means the line is acceptable but states no length; at this point
    // the file's own signature is still unchecked.
    return {true, line->length};
}

} // namespace kestrova::updater::signing
