// The verifier of a build without libsodium. An operator who publishes a
// public key asks for every patch to be checked; this build cannot check, so
// it accepts nothing and says why, instead of updating unchecked.
#include "PatchSignature.h"

namespace kestrova::updater::signing {

PatchSignatureVerifier::PatchSignatureVerifier(std::string_view) {}

bool PatchSignatureVerifier::canVerify() const
{
    return false;
}

std::optional<std::int64_t> PatchSignatureVerifier::expiryOf(const std::string&) const
{
    return std::nullopt;
}

bool PatchSignatureVerifier::expired(const std::string&) const
{
    return false;
}

std::optional<SignatureLine> PatchSignatureVerifier::currentLine(const std::string&) const
{
    return std::nullopt;
}

bool PatchSignatureVerifier::verifyText(const std::string&, const std::string&, const std::string&)
{
    return false;
}

bool PatchSignatureVerifier::verifyFile(const std::string&, const std::filesystem::path&, const std::string&)
{
    return false;
}

SignedLength PatchSignatureVerifier::signedLength(const std::string&, const std::string&)
{
    return {false, std::nullopt};
}

} // namespace kestrova::updater::signing
