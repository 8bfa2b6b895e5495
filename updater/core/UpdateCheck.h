// Buscar_Actualizaciones: the update check and the patch sequence, as a state machine.
#pragma once

#include "CheckLogLines.h"
#include "ClientRepair.h"
#include "CompanionApplier.h"
#include "CompanionFetch.h"
#include "DownloadDisplay.h"
#include "NextPatchPrefetch.h"
#include "PartialDownload.h"
#include "PlacedProgramsWatch.h"
#include "RetrySchedule.h"
#include "UpdateInterfaces.h"
#include "VersionPlan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::updater {

/*
** The stages of a check
** =====================
**
** A check is in one stage at a time (UpdateCheck::Stage, in m_stage). Each
** arrow names the function that takes it; "(worker done)" is the moment the
** background work hands an archive back, after checking a signature
** (VerifyingSignature) or applying (Applying) alike.
**
**  Idle --start()--> Probing --probeDone()--> FetchingVersion
**   ^                                               |
**   |<------- complete(): the client is current ----+ useServerVersion():
**   |                                               | startPatch()
**   |                         (signed)              v        (unsigned)
**   |                    +-----------> FetchingSignature     |
**   |                    |                          |        |
**   |                    |  patchSignatureFetched() |        |
**   |                    |                          v        |
**   |                    +-------------------> Downloading <-+
**   |                    |                      |        |
**   |                    |      downloadEnded() |        | downloadEnded():
**   |                    |      (signed)        v        | applyPatch()
**   |                    |      VerifyingSignature       |
**   |                    |                      |        v
**   |                    | patchApplied():      |     Applying <-----+
**   |                    | startPatch(), or the |        |           |
**   |  patchApplied():   | download ahead       |        |           | signatureChecked():
**   |  complete()        | taken over           v        |           | applyPatch()
**   +------------------ Settling <--(worker done)--------+           |
**   |                      +-----------------------------------------+
**   |
**   |  Once the client is current, complete() looks at the files the patches
**   |  wrote (with a repair set): a quick look at once, or the full check
**   |  in CheckingFiles (worker); damaged files are fetched again:
**   |
**   |  complete() --(full)--> CheckingFiles --filesChecked()--> Settling
**   |      |  (quick)                                             |
**   |      v                                                      v
**   +<-- filesChecked() --(damaged)--> Repairing --repaired()--> ready()
**
** With a companion applier, each patch is first asked for as its companion
** archive of differences (PatchCompanion.h), smaller than the full one:
**
**   startPatch() --> FetchingCompanion --companionFetched()--> Applying
**                         |                                       |
**                         | none, or a fault                      | companionApplied()
**                         v                                       v
**   requestPatch() <-- fullArchiveInstead() <--(did not apply)-- Settling
**                                                                 |
**                                    patchApplied() <--(applied)--+
**
** While a patch is applied, one byte of the next patch's companion is asked
** for (lookAheadForCompanion): a server without it (404) has the next full
** archive download meanwhile, as without companions; one with it leaves the
** transfer idle, and the next patch starts with its companion once the
** patch before is in.
**
** A signed patch's signature is fetched before its archive: the length it
** signs (verified before a byte of the archive is asked for) bounds the
** download, and the whole file is checked against it once it is in. The
** download ahead fetches its signature first as well, still in Applying.
** An archive that fails the check after a mirror sent it is fetched again
** from the next source (Transfer::distrust): signatureChecked() calls
** startPatch() instead of refusing it.
**
** Leaving early:
**   VerifyingSignature, Applying, CheckingFiles --cancel()--> Closing
**   Closing --(worker done): signatureChecked() or patchApplied()--> Idle
**   Settling --archiveRefused(): no zip (the server's fault), or its files
**             do not fit (the archive kept as a download: keepArchive)--> Idle
**   any other stage --fail() or cancel()--> Idle
** A failure the game's server caused (a patch it lacks, a damaged archive,
** a signature missing, false or expired) ends with one box saying so; with
** setFailedUpdateAllowsPlay, finish() enables play after any failure.
**
** What holds in every stage:
**   1. The transfer runs one operation at a time: what the stage names (the
**      probe, the version, patch m_patch or its signature), or in Applying
**      the download of patch m_patch + 1 or its signature (NextPatchPrefetch).
**   2. Patches take effect in order: how the download ahead ended is held
**      until m_patch is in place, and then handed to downloadEnded(), the
**      one function that acts on the end of any patch download.
**   3. The version file is written after every patch applied, so that a
**      later failure costs only the patches not yet applied.
**   4. While the worker holds an archive (VerifyingSignature, Applying,
**      Closing) the check does not end: files half placed are worse than a
**      late end.
**   5. Bytes on disk of a download that broke or was stopped stay only with
**      the record of where they came from beside them (PartialDownload).
**      So does an archive refused for space: it goes back to being its
**      download, and the next check fetches its last byte only.
**
** The stages from complete() on are in UpdateCheckFiles.cpp; the failures'
** endings (fail, the boxes, archiveRefused, finish) in UpdateCheckEnds.cpp.
*/

/// `Buscar_Actualizaciones`: brings the client in the application folder up
/// to the server's version, one patch archive after another, reporting every
/// step on the view. Event-driven: start() returns at once and the check goes
/// on from the transfer's callbacks; `finished` is told how it ended.
class UpdateCheck final : private DownloadListener {
public:
    using Clock = DownloadDisplay::Clock;

    /// Where a check stands; see the diagram above.
    enum class Stage {
        Idle,               ///< no check runs
        Probing,            ///< the probe copy of VEREXE.txt, or the wait before trying again
        FetchingVersion,    ///< VEREXE.txt (and its signature), or the wait before trying again
        Downloading,        ///< patch m_patch downloads, or waits to be tried again
        FetchingSignature,  ///< the signature of patch m_patch, before its archive
        FetchingCompanion,  ///< patch m_patch's companion of differences (and its signature)
        VerifyingSignature, ///< the worker checks the archive against its signature
        Applying,           ///< the worker places the archive; the next patch may download meanwhile
        Settling,           ///< the worker has handed back: what it did is acted on
        CheckingFiles,      ///< the worker reads every recorded file (the full check)
        Repairing,          ///< damaged files are fetched again and placed
        Closing,            ///< cancelled while the worker holds an archive: ends once it hands back
    };

    /// How closely the client's recorded files are looked at once it is current.
    enum class FileCheck {
        Quick, ///< their size and time (every start)
        Full,  ///< every byte against its SHA-256 (when the player asks)
    };

    UpdateCheck(Transfer& transfer, Extractor& extractor, UpdateView& view);
    ~UpdateCheck() override;
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    /// The decimal separator of the player's locale, for the size label.
    void setDecimalSeparator(char separator)
    {
        m_decimalSeparator = separator;
        m_display.setDecimalSeparator(separator);
    }
    /// Requires every version file and patch to carry a valid signature
    /// (nullptr: no signatures asked for). The verifier must outlive the check.
    void setSignatureVerifier(SignatureVerifier* verifier) { m_verifier = verifier; }

    /// Tries a request that failed for a passing reason (see isTransient)
    /// again after each of `waits` in turn, announcing each try in the log.
    /// Without a delay nothing is tried twice. The delay must outlive the check.
    void setRetries(Delay* delay, std::vector<std::chrono::milliseconds> waits = defaultRetryWaits())
    {
        m_retry.set(delay, std::move(waits));
    }
    static std::vector<std::chrono::milliseconds> defaultRetryWaits()
    {
        return RetrySchedule::defaultWaits();
    }

    /// Applies and checks archives through `background` instead of on the
    /// calling thread (nullptr: on the calling thread). It must outlive the check.
    /// With it, the next patch downloads while one is applied; patches are
    /// still applied strictly in order, and a patch that fails ends the check
    /// with the next one's bytes kept for the next check to go on from.
    void setBackgroundWork(BackgroundWork* background) { m_background = background; }

    /// Looks, `wait` after a check has placed program files (.exe, .dll),
    /// whether they are all still there, and tells the player of each one
    /// that is gone (an antivirus quarantined it) in the log and a box.
    /// Without a delay nothing is looked at. The delay must outlive the check.
    void setPlacedProgramsWatch(Delay* delay, std::chrono::milliseconds wait = defaultPlacedProgramsWait())
    {
        m_placedPrograms.set(delay, wait);
    }
    static std::chrono::milliseconds defaultPlacedProgramsWait()
    {
        return PlacedProgramsWatch::defaultWait();
    }

    /// Looks, once the client is current, at the files the patches wrote
    /// (FileRecord), and fetches again only the bytes of those missing or
    /// damaged before the game may start. Without them nothing is looked
    /// at. Both must outlive the check.
    void setRepair(RepairFetch* fetch, ClientFiles* files);
    /// Asks for each patch's companion archive of differences first and
    /// applies it through `applier` when the server has one; the full
    /// archive stays the way whenever it does not apply (nullptr: full
    /// archives only). It must outlive the check.
    void setCompanions(CompanionApplier* applier) { m_companions = applier; }
    /// Whether recorded files that could not be repaired keep the game from
    /// starting (by default it starts, with a warning).
    void setUnrepairedBlocksPlay(bool blocks) { m_unrepairedBlocksPlay = blocks; }
    /// Whether a failed check still lets the game start (with the version
    /// the client has, and a warning); by default it does not.
    void setFailedUpdateAllowsPlay(bool allows) { m_failedUpdateAllowsPlay = allows; }
    /// How the next check looks at the files; after each check, Quick again.
    void setNextFileCheck(FileCheck check) { m_fileCheck = check; }

    /// The clock that paces redraws of the bar (tests pass their own).
    void setClock(Clock clock) { m_display.setClock(std::move(clock)); }

    using HiddenFileTest = std::function<bool(const std::filesystem::path&)>;
    /// Tells the files the file system hides (hidden or system files), which
    /// never count as the server's answer to the probe. Without one, a name
    /// starting with "." is hidden.
    void setHiddenFileTest(HiddenFileTest test) { m_isHidden = std::move(test); }

    /// Starts a check against `updateUrl` (ends with "/") for the client in
    /// `applicationFolder`. Returns false, doing nothing, while one runs.
    bool start(const std::string& updateUrl, const std::filesystem::path& applicationFolder,
               std::function<void(CheckOutcome)> finished = {});

    bool running() const { return m_stage != Stage::Idle; }
    /// Where the check stands (see the diagram above).
    Stage stage() const { return m_stage; }
    /// Whether an archive is being applied or checked in the background.
    bool working() const
    {
        return m_background && (m_stage == Stage::VerifyingSignature || m_stage == Stage::Applying ||
                                m_stage == Stage::CheckingFiles || m_stage == Stage::Closing);
    }

    /// Stops a running check: the transfer is stopped, nothing recorded;
    /// `finished` gets Cancelled. Bytes of a patch already on disk are kept
    /// for the next check to go on from. While an archive is being applied
    /// the check ends only once it is (and recorded): `finished` comes later.
    void cancel();

private:
    void probe();
    void fetchVersion();
    bool retryLater(const std::optional<TransferFailure>& failure, void (UpdateCheck::*again)());
    void probeDone();
    void versionFetched(std::optional<std::string> body);
    void versionSignatureFetched(const std::string& body, std::optional<std::string> signature);
    void useServerVersion(const std::string& body);
    void fetchPatchSignature();
    void patchSignatureFetched(std::int16_t patch, std::optional<std::string> signature);
    /// The length patch `patch`'s verified signature gives, if any.
    std::optional<std::int64_t> signedLength(std::int16_t patch) const;
    void signatureChecked(bool valid);
    /// Runs `work` in `stage`, with the worker when there is one, then
    /// `done` in Settling (or still in Closing, when cancelled meanwhile).
    void runInBackground(Stage stage, std::function<void()> work, std::function<void()> done);
    void patchApplied(bool applied, const ApplyReport& report);
    /// Patch m_patch was not started on: no zip archive (`serverFault`
    /// says so), or its `extractedSize` bytes do not fit.
    void archiveRefused(const std::string& serverFault, std::uint64_t extractedSize = 0,
                        const std::string& description = {});
    /// Patch m_patch's signature (`signature`, empty when missing) was refused.
    void refusePatchSignature(const std::string& signature);
    /// "Actualización N de M", once for each patch.
    void logPatchCount(std::int16_t patch);
    /// A file held open by another program kept patch m_patch out, nothing
    /// of it placed: asks the player to close it and applies it again.
    void offerRetry(const std::string& description);
    /// Tells the player of each program file placed that is gone.
    void programsVanished(const std::vector<std::string>& lines);
    void startPatch();
    /// Whether `patch` is first asked for as its companion.
    bool wantsCompanion(std::int16_t patch) const { return m_companions && !m_noCompanion.contains(patch); }
    /// While m_patch is applied: whether the server has patch m_patch + 1's
    /// companion; when it has none, that patch's full archive downloads meanwhile.
    void lookAheadForCompanion();
    /// Stops the look ahead, if it runs; no answer of it comes afterwards.
    void stopLookingAhead();
    void fetchCompanion();
    void companionFetched(const CompanionFetched& fetched);
    /// The companion, checked against `signature` when signed, applied on the worker.
    void applyCompanion(const std::string& signature);
    void companionApplied(bool applied, const ApplyReport& report);
    /// Patch m_patch from its full archive after all; `reason` (empty for
    /// none on the server) goes to the log.
    void fullArchiveInstead(const std::string& reason);
    std::filesystem::path companionFile(std::int16_t patch) const;
    void requestPatch();
    void applyPatch();
    void startNextDownload();
    /// Once a patch is with the worker: the next one's download, or the look for its companion.
    void whileApplying();
    void stopNextDownload();
    /// The patch the transfer fetches: m_patch, or the one after it while
    /// m_patch is applied. Partial files and resume records are this one's.
    std::int16_t fetching() const { return m_prefetch.running() ? m_prefetch.patch() : m_patch; }
    bool recordVersion(std::int16_t version);
    /// The client is current: its files are looked at, then ready().
    void complete();
    /// The full check, on the worker.
    void checkAllFiles(const FileRecord& record);
    void filesChecked(const std::vector<DamagedFile>& damaged, bool full);
    void repaired(const RepairOutcome& outcome);
    /// The game may start.
    void ready();
    /// Ends the check with a red line and, when known, the line that says
    /// why; then `box`, when given, in a warning box.
    void fail(const std::string& line, CheckOutcome outcome, const std::string& reason = {},
              const std::string& box = {});
    /// Ends a failed check whose lines are written: the bar and label emptied.
    void endFailed(CheckOutcome outcome);
    void finish(CheckOutcome outcome);
    void log(const std::string& text, LogColour colour);
    /// A line for the run log only (UpdateView::addRunLogLine).
    void runLog(const std::string& text);

    void downloadStarted(const DownloadStart& start) override;
    void downloadProgress(std::int64_t bytesWritten) override;
    void downloadFinished(std::int64_t bytesWritten) override;
    void downloadFailed(const TransferFailure& failure) override;
    /// Acts on how the current patch's download ended: as the transfer
    /// tells it, or as the prefetch hands it over once the patch before is
    /// in place.
    void downloadEnded(const DownloadEnd& end);
    void downloadBroke(const TransferFailure& failure);

    bool isOrdinaryFile(const std::filesystem::path& file) const;
    std::filesystem::path versionFile() const;
    std::filesystem::path archiveFile(std::int16_t patch) const;
    /// The bytes of the patch the transfer fetches.
    PartialDownload partial() const;
    std::string patchUrl(std::int16_t patch) const;

    Transfer& m_transfer;
    Extractor& m_extractor;
    UpdateView& m_view;
    SignatureVerifier* m_verifier = nullptr;
    RetrySchedule m_retry;
    PlacedProgramsWatch m_placedPrograms;
    BackgroundWork* m_background = nullptr;
    HiddenFileTest m_isHidden;
    ClientFiles* m_clientFiles = nullptr;
    std::unique_ptr<ClientRepair> m_repair;
    bool m_unrepairedBlocksPlay = false;
    bool m_failedUpdateAllowsPlay = false;
    char m_decimalSeparator = '.';
    FileCheck m_fileCheck = FileCheck::Quick;
    /// Set to stop a full check that runs on the worker.
    std::shared_ptr<std::atomic<bool>> m_stopReading;

    Stage m_stage = Stage::Idle;
    std::string m_updateUrl;
    std::filesystem::path m_folder;
    std::function<void(CheckOutcome)> m_finished;

    std::int16_t m_patch = 0;     ///< the patch being fetched or applied
    NextPatchPrefetch m_prefetch; ///< the download of m_patch + 1 while m_patch is applied
    /// The archive fetching() downloads, written aside as it arrives (when
    /// the extractor can), handed over when that patch is applied.
    std::shared_ptr<EarlyStaging> m_earlyStaging;
    std::int16_t m_firstPatch = 0;   ///< the first patch this check fetches
    std::int16_t m_lastPatch = 0;    ///< the server's version
    std::int16_t m_countedPatch = 0; ///< the last patch whose count line is shown
    /// What identified each patch's file when its answer came (resumeValidator).
    std::map<std::int16_t, std::string> m_validators;

    DownloadDisplay m_display; ///< of the download the transfer runs

    CompanionApplier* m_companions = nullptr;
    CompanionFetch m_companionFetch{m_transfer, m_display};
    std::set<std::int16_t> m_noCompanion; ///< patches the server has no companion for (this check)
    bool m_lookingAhead = false;          ///< lookAheadForCompanion's request runs

    /// A patch's signature, fetched before its archive.
    struct PatchSignature {
        std::string text;                   ///< the ".sig" file's content
        std::optional<std::int64_t> length; ///< its verified length, if it signs one
    };
    std::map<std::int16_t, PatchSignature> m_signed; ///< of this check's patches, by number
};

} // namespace kestrova::updater
