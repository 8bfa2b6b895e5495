// ServerCheck: the whole update server as the launcher will meet it, checked before a player does.
#pragma once

// Fetches the version file, then every patch a new client would fetch
// (update/Parche1.zip .. update/Parche<N>.zip), through the same Transfer
// and with the same User-Agent as the update check, and applies each, in
// order, to a throwaway client folder with the same Extractor: an archive
// the launcher would refuse is refused here, with the launcher's reason.
// With a SignatureVerifier, every signature the launcher would ask for must
// be there and valid, and one about to expire is pointed out. Lines are
// reported as they are found; nothing stops at the first problem but a
// version file that cannot be read.

#include "UpdateInterfaces.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrova::updater {

/// One line of the check's report, in Spanish.
struct ServerCheckLine {
    enum class Kind {
        Problem, ///< a player would meet it: the update fails or is refused
        Warning, ///< nothing fails yet (a signature that expires within a week)
        Note,    ///< what was checked
    };
    Kind kind = Kind::Note;
    std::string text;
};

/// How a check ended.
struct ServerCheckSummary {
    int problems = 0;
    int warnings = 0;
    std::optional<std::int16_t> version; ///< the server's, when VEREXE.txt could be read
    int patchesChecked = 0;
    std::string line; ///< the final line of the report
};

/// Days left before `expires`, whole days rounded down; negative once past.
std::int64_t daysLeft(std::int64_t now, std::int64_t expires);
/// The date (UTC) of `secondsSince1970`, as "2025-03-07".
std::string utcDate(std::int64_t secondsSince1970);
/// A signature expiring in fewer days than this is warned about.
inline constexpr std::int64_t kExpiryWarningDays = 7;

class ServerCheck final : private DownloadListener {
public:
    /// Seconds since 1970 (UTC), for expiries; tests pass their own.
    using Clock = std::function<std::int64_t()>;
    using Report = std::function<void(const ServerCheckLine&)>;
    using Done = std::function<void(const ServerCheckSummary&)>;

    /// `scratchFolder` is the check's own (a new folder, or one inside a
    /// temporary folder of its own): downloads and the throwaway client land
    /// there, and it is removed with everything in it once the check ends.
    ServerCheck(Transfer& transfer, Extractor& extractor, std::filesystem::path scratchFolder);
    ~ServerCheck() override;
    ServerCheck(const ServerCheck&) = delete;
    ServerCheck& operator=(const ServerCheck&) = delete;

    /// Checks the signatures too (must outlive the check).
    void setSignatureVerifier(SignatureVerifier* verifier) { m_verifier = verifier; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    /// Starts checking the server at `updateUrl` (a trailing '/' is added
    /// when missing). `report` gets each line, `done` the summary; both from
    /// the transfer's event loop, never from inside this call.
    void start(std::string updateUrl, Report report, Done done);

private:
    void versionFetched(std::optional<std::string> body);
    void versionSignatureFetched(const std::string& body, std::optional<std::string> signature);
    void nextPatch();
    void patchSignatureFetched(std::optional<std::string> signature);
    void download(std::optional<std::int64_t> signedBytes);
    void downloadStarted(const DownloadStart& start) override;
    void downloadProgress(std::int64_t) override {}
    void downloadFinished(std::int64_t bytesWritten) override;
    void downloadFailed(const TransferFailure& failure) override;
    void patchDone();
    void finish();

    /// Whether an expiring signature of `name` still counts; says so when it
    /// has expired or expires soon, and notes the days left when `noteDays`.
    bool expiryFine(const std::string& name, const std::string& signatureText, bool noteDays);
    /// Why the last fetch failed, in Spanish.
    std::string lastCause() const;
    bool lastWasMissing() const;
    bool checksSignatures() const { return m_verifier != nullptr && m_verifier->canVerify(); }
    std::string patchName() const;
    std::filesystem::path patchFile() const;
    void problem(std::string text);
    void warning(std::string text);
    void note(std::string text);

    Transfer& m_transfer;
    Extractor& m_extractor;
    const std::filesystem::path m_scratch;
    SignatureVerifier* m_verifier = nullptr;
    Clock m_clock;
    std::string m_url;
    Report m_report;
    Done m_done;
    ServerCheckSummary m_summary;
    bool m_scratchMade = false;
    int m_patch = 0; ///< the patch being checked, from 1
    std::optional<std::string> m_patchSignature;
    std::optional<std::int64_t> m_announced;
};

} // namespace kestrova::updater
