// CompanionFetch: a patch's companion archive of differences fetched, its signature first when signed.
#pragma once

#include "DownloadDisplay.h"
#include "UpdateInterfaces.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrova::updater {

/// How fetching a companion (PatchCompanion.h) ended.
struct CompanionFetched {
    enum class Kind {
        Fetched, ///< the archive is on disk (and its signature's length matched)
        Missing, ///< the server has none for this patch (404 or 410)
        Failed,  ///< anything else: `reason` says what
    };
    Kind kind = Kind::Failed;
    /// Fetched with a verifier: the signature text, to check the file against.
    std::string signature;
    /// Failed: why, in Spanish, to follow "Se descargará la actualización completa: ".
    std::string reason;
    std::int64_t bytes = 0; ///< Fetched: the archive's size
};

/// Fetches `update/Parche<N>.dif.zip` into a file of the client's INIT,
/// with its bar and size label. With signatures, the companion's own
/// signature (bound to its name, as an archive's) is asked for first: a
/// companion without a valid one is never downloaded. It is small beside
/// its patch, so a broken download is not kept for a resume: the full
/// archive takes over instead.
class CompanionFetch final : private DownloadListener {
public:
    CompanionFetch(Transfer& transfer, DownloadDisplay& display) : m_transfer(transfer), m_display(display) {}
    ~CompanionFetch() override;
    CompanionFetch(const CompanionFetch&) = delete;
    CompanionFetch& operator=(const CompanionFetch&) = delete;

    /// Starts fetching patch `patch`'s companion from `updateUrl` into
    /// `file` (replaced); `verifier` may be null (unsigned updates). Calls
    /// `done` once, later, from the transfer's callbacks.
    void start(const std::string& updateUrl, std::int16_t patch, const std::filesystem::path& file,
               SignatureVerifier* verifier, std::function<void(CompanionFetched)> done);

    /// Stops the transfer and removes what arrived; `done` is not called.
    void cancel();

    bool running() const { return static_cast<bool>(m_done); }

private:
    void signatureFetched(std::optional<std::string> signature);
    void download();
    void end(CompanionFetched fetched);

    void downloadStarted(const DownloadStart& start) override;
    void downloadProgress(std::int64_t bytesWritten) override;
    void downloadFinished(std::int64_t bytesWritten) override;
    void downloadFailed(const TransferFailure& failure) override;

    Transfer& m_transfer;
    DownloadDisplay& m_display;
    SignatureVerifier* m_verifier = nullptr;
    std::string m_url;
    std::string m_name; ///< relative to the update address, as signatures name it
    std::filesystem::path m_file;
    std::string m_signature;
    std::optional<std::int64_t> m_signedLength;
    std::function<void(CompanionFetched)> m_done;
};

} // namespace kestrova::updater
