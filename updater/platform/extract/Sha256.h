// Sha256: SHA-256 fed piece by piece, from the system's own cryptography (the
// processor's SHA instructions where it has them).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// A SHA-256 fed piece by piece. Windows: CNG (bcrypt); elsewhere OpenSSL's
/// libcrypto. Both use the processor's SHA extensions when it has them,
/// several times the speed of a portable implementation: the file record,
/// the full check and the companions hash whole game files.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    /// The digest in lower-case hexadecimal (64 characters). The object is
    /// spent afterwards.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// 32 bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(const unsigned char* digest);

} // namespace kestrova::updater
