// Buscar_Actualizaciones: the update check and the patch sequence, as a state machine.
#include "UpdateCheck.h"

#include "ArchiveLook.h"
#include "CheckFaults.h"
#include "DownloadProgress.h"
#include "ExtractionFailure.h"
#include "StatusLogRules.h"
#include "Utf8Path.h"
#include "VersionFile.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

namespace kestrova::updater {

namespace fs = std::filesystem;

namespace {

using namespace logColour;

std::string reasonOf(const std::optional<TransferFailure>& failure)
{
    return failure ? failureReasonText(*failure) : std::string();
}

void removeQuietly(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

// Removes a link, FIFO or device in place of a file the check writes
// (a link itself, never its target); leaves a plain file or a folder alone.
void removeUnlessOrdinaryFile(const fs::path& file)
{
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
        removeQuietly(file);
}

} // namespace

UpdateCheck::UpdateCheck(Transfer& transfer, Extractor& extractor, UpdateView& view)
    : m_transfer(transfer), m_extractor(extractor), m_view(view),
      m_isHidden([](const fs::path& file) { return file.filename().string().starts_with('.'); }),
      m_display(view)
{
}

bool UpdateCheck::isOrdinaryFile(const fs::path& file) const
{
    // Only a plain file of that name counts: not a folder, not a link, not
    // hidden, not a system file.
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    return !ec && fs::is_regular_file(status) && !m_isHidden(file);
}

UpdateCheck::~UpdateCheck()
{
    if (working())
        m_background->finishNow();
    if (running()) {
        m_companionFetch.cancel();
        m_transfer.cancel();
        m_retry.cancel();
        partial().keepForResume(!m_display.lengthUnknown());
    }
}

void UpdateCheck::setRepair(RepairFetch* fetch, ClientFiles* files)
{
    m_clientFiles = files;
    m_repair = fetch && files ? std::make_unique<ClientRepair>(*fetch, *files) : nullptr;
}

bool UpdateCheck::start(const std::string& updateUrl, const fs::path& applicationFolder,
                        std::function<void(CheckOutcome)> finished)
{
    if (running())
        return false;
    m_stage = Stage::Probing;
    m_updateUrl = updateUrl;
    m_folder = applicationFolder;
    m_finished = std::move(finished);
    m_signed.clear();
    m_noCompanion.clear();
    m_placedPrograms.restart();
    const int local = Leer_Version(versionFile()).version;
    m_transfer.setUserAgent(userAgent(local));
    runLog(programCaption() + "; carpeta del cliente: " + utf8FromPath(m_folder) +
           "; versión local: " + std::to_string(local));

    // A killed run may have left an extraction half done: the client is
    // put back before the check looks at it.
    for (const std::string& line : m_extractor.cleanLeftovers(m_folder))
        log(line, amber);

    // Shown before the probe rather than after it, so the player reads it
    // while the server is being reached; the order of the lines is the same.
    log("Conectando con servidor...", white);
    m_retry.restart();
    probe();
    return true;
}

void UpdateCheck::probe()
{
    m_view.setBusyPointer(true);
    // The probe's copy replaces what stands under its name; a planted link
    // must go first, or the server's answer would be written to its target.
    removeUnlessOrdinaryFile(m_folder / "VEREXE.txt");
    m_transfer.probe(m_updateUrl + "VEREXE.txt", m_folder / "VEREXE.txt", [this] { probeDone(); });
}

void UpdateCheck::fetchVersion()
{
    m_transfer.fetchText(m_updateUrl + "VEREXE.txt",
                         [this](std::optional<std::string> body) { versionFetched(std::move(body)); });
}

bool UpdateCheck::retryLater(const std::optional<TransferFailure>& failure, void (UpdateCheck::*again)())
{
    const auto line = m_retry.later(failure, [this, again] { (this->*again)(); });
    if (line)
        log(*line, amber);
    return line.has_value();
}

void UpdateCheck::cancel()
{
    if (!running())
        return;
    if (working()) {
        // Files half placed are worse than a late end: the work finishes
        // (or rolls back) first, and the check ends when it has. The next
        // patch's download stops now.
        stopNextDownload();
        if (m_stopReading)
            *m_stopReading = true;
        m_stage = Stage::Closing;
        return;
    }
    if (m_repair)
        m_repair->cancel();
    m_companionFetch.cancel();
    m_transfer.cancel();
    m_retry.cancel();
    partial().keepForResume(!m_display.lengthUnknown());
    m_view.setBusyPointer(false);
    finish(CheckOutcome::Cancelled);
}

void UpdateCheck::probeDone()
{
    m_view.setBusyPointer(false);
    const fs::path probeFile = m_folder / "VEREXE.txt";
    if (!isOrdinaryFile(probeFile)) {
        const auto failure = m_transfer.lastFailure();
        // A folder the launcher cannot write to is no fault of the server,
        // and the player can only mend it knowing which folder it is.
        if (failure && failure->kind == TransferFailure::Kind::LocalFile) {
            log("No se puede escribir en la carpeta del cliente.", red);
            log(failureReasonText(*failure), logColour::reason);
            m_view.showMessageBox("No se puede escribir en la carpeta del cliente:\n" +
                                      utf8FromPath(m_folder),
                                  kApplicationTitle, MessageIcon::Warning);
            finish(CheckOutcome::FolderNotWritable);
            return;
        }
        if (retryLater(failure, &UpdateCheck::probe))
            return;
        log("El servidor no esta disponible, intentelo mas tarde", red);
        if (failure)
            log(failureReasonText(*failure), logColour::reason);
        m_view.showMessageBox("En estos momentos el servidor no se encuentra disponible", kApplicationTitle,
                              MessageIcon::None);
        finish(CheckOutcome::ServerUnavailable);
        return;
    }
    log("Conectado...", pink);
    removeQuietly(probeFile);
    log("Buscando Actualizaciones...", white);
    m_stage = Stage::FetchingVersion;
    m_retry.restart();
    fetchVersion();
}

void UpdateCheck::versionFetched(std::optional<std::string> body)
{
    if (!body && retryLater(m_transfer.lastFailure(), &UpdateCheck::fetchVersion))
        return;
    if (!body)
        return fail("No se pudo leer la versión del servidor.", CheckOutcome::BadServerVersion,
                    reasonOf(m_transfer.lastFailure()));
    if (!m_verifier)
        return useServerVersion(*body);
    if (!m_verifier->canVerify())
        return fail("Esta versión del lanzador no puede comprobar firmas.", CheckOutcome::SignatureRejected);
    m_transfer.fetchText(m_updateUrl + "VEREXE.txt.sig",
                         [this, text = std::move(*body)](std::optional<std::string> signature) {
                             versionSignatureFetched(text, std::move(signature));
                         });
}

void UpdateCheck::versionSignatureFetched(const std::string& body, std::optional<std::string> signature)
{
    if (!signature || !m_verifier->verifyText("VEREXE.txt", body, *signature)) {
        const bool expired = signature && m_verifier->expired(*signature);
        return fail(versionSignatureLine(expired), CheckOutcome::SignatureRejected, {},
                    serverFaultText(versionSignatureRefused(expired), m_folder));
    }
    useServerVersion(body);
}

void UpdateCheck::useServerVersion(const std::string& body)
{
    const auto decided = planVersions(body, Leer_Version(versionFile()), m_verifier != nullptr);
    if (const auto* refusal = std::get_if<VersionRefusal>(&decided))
        return fail(refusal->line, refusal->outcome, refusal->reason);
    const VersionPlan plan = std::get<VersionPlan>(decided);
    runLog("Versión del servidor: " + std::to_string(plan.remote) +
           "; versión local: " + std::to_string(plan.local));
    m_countedPatch = 0;
    if (plan.difference != 0) {
        m_view.setProgressVisible(true);
        log("Iniciando, se descargarán " + std::to_string(plan.difference) + " actualizaciones.", grey);
    }
    if (plan.difference > 0) {
        // Every patch number lies between the two versions, so it fits 16 bits.
        m_patch = static_cast<std::int16_t>(plan.local + 1);
        m_firstPatch = m_patch;
        m_lastPatch = plan.remote;
        startPatch();
        return;
    }
    if (recordVersion(plan.remote))
        complete();
}

void UpdateCheck::startPatch()
{
    m_stage = Stage::Downloading;
    m_retry.restart();
    logPatchCount(m_patch);
    if (wantsCompanion(m_patch))
        return fetchCompanion();
    requestPatch();
}

void UpdateCheck::startNextDownload()
{
    m_retry.restart();
    m_prefetch.start(static_cast<std::int16_t>(m_patch + 1));
    logPatchCount(fetching());
    requestPatch();
}

void UpdateCheck::stopNextDownload()
{
    stopLookingAhead();
    if (!m_prefetch.running())
        return;
    const PartialDownload next = partial();
    m_prefetch.stop(m_transfer);
    m_earlyStaging.reset();
    // Whatever arrived of the next patch stays for the next check.
    next.keepForResume(!m_display.lengthUnknown());
}

void UpdateCheck::requestPatch()
{
    // A signed patch's signature comes first: the length it signs bounds
    // the download.
    if (m_verifier && !m_signed.contains(fetching()))
        return fetchPatchSignature();
    removeQuietly(archiveFile(fetching()));
    const PartialDownload download = partial();
    auto resume = download.resumePoint([this](const fs::path& file) { return isOrdinaryFile(file); });
    const auto maximum = signedLength(fetching());
    if (resume && maximum && resume->offset > *maximum)
        resume.reset();
    if (!resume)
        download.discard();
    const std::int64_t from = resume.value_or(ResumePoint{}).offset;
    runLog(archiveName(fetching()) + " desde " + patchUrl(fetching()) +
           (from > 0 ? "; se reanuda desde el byte " + std::to_string(from) : ""));
    m_display.requested(m_folder / "INIT" / "GRAFICOS" / "AU_Barra.jpg");
    m_transfer.startDownload(patchUrl(fetching()), download.file(), resume, maximum, *this);
}

void UpdateCheck::fetchPatchSignature()
{
    const std::int16_t patch = fetching();
    if (!m_prefetch.running())
        m_stage = Stage::FetchingSignature;
    m_transfer.fetchText(patchUrl(patch) + ".sig", [this, patch](std::optional<std::string> signature) {
        patchSignatureFetched(patch, std::move(signature));
    });
}

void UpdateCheck::patchSignatureFetched(std::int16_t patch, std::optional<std::string> signature)
{
    const SignedLength length =
        signature ? m_verifier->signedLength(patchUrlName(patch), *signature) : SignedLength{};
    if (length.accepted) {
        m_signed[patch] = {std::move(*signature), length.bytes};
        if (!m_prefetch.running())
            m_stage = Stage::Downloading;
        return requestPatch();
    }
    // Nothing of the patch ahead is judged before the one before it is in
    // place: it is asked for again then, as the current patch.
    if (m_prefetch.running())
        return m_prefetch.stop(m_transfer);
    refusePatchSignature(signature.value_or(""));
}

std::optional<std::int64_t> UpdateCheck::signedLength(std::int16_t patch) const
{
    const auto found = m_signed.find(patch);
    return found == m_signed.end() ? std::nullopt : found->second.length;
}

void UpdateCheck::downloadStarted(const DownloadStart& start)
{
    // Written as soon as the answer is accepted, so that bytes arriving from
    // now on can be kept if the connection breaks; without a record they
    // would be thrown away.
    partial().recordAnswer(start.validator);
    m_validators[fetching()] = start.validator;
    runLog(archiveName(fetching()) + ": " +
           (start.totalLength ? std::to_string(*start.totalLength) + " bytes" : "tamaño desconocido") +
           (start.resumedFrom ? "; " + std::to_string(start.resumedFrom) + " ya descargados" : ""));
    m_display.started(start.totalLength, start.resumedFrom);
    // The file holds the archive's bytes from its start: they can be
    // written aside while the rest arrives. Not when patches are signed:
    // nothing of an archive is read before its signature is checked.
    m_earlyStaging.reset();
    if (!m_verifier)
        m_earlyStaging = m_extractor.beginEarlyStaging(partial().file(), m_folder);
    if (m_earlyStaging && start.totalLength)
        m_earlyStaging->lengthKnown(*start.totalLength);
    if (m_earlyStaging)
        m_earlyStaging->bytesArrived(start.resumedFrom);
}

void UpdateCheck::downloadProgress(std::int64_t bytesWritten)
{
    if (m_earlyStaging)
        m_earlyStaging->bytesArrived(bytesWritten);
    m_display.progress(bytesWritten);
}

void UpdateCheck::downloadFinished(std::int64_t bytesWritten)
{
    if (m_earlyStaging) {
        m_earlyStaging->bytesArrived(bytesWritten);
        m_earlyStaging->downloadComplete();
    }
    // The next patch is looked at only once the one before it is in place.
    if (const auto end = DownloadEnd::finished(bytesWritten); !m_prefetch.hold(end))
        downloadEnded(end);
}

void UpdateCheck::downloadFailed(const TransferFailure& failure)
{
    m_earlyStaging.reset();
    if (const auto end = DownloadEnd::failed(failure); !m_prefetch.hold(end))
        downloadEnded(end);
}

void UpdateCheck::downloadEnded(const DownloadEnd& end)
{
    if (end.failure)
        return downloadBroke(*end.failure);
    const std::int64_t bytesWritten = end.bytesWritten;
    const PartialDownload download = partial();
    if (!download.holdsWholeBody(bytesWritten, m_display.announcedLength())) {
        m_earlyStaging.reset();
        download.discard();
        return fail(kConnectionLost, CheckOutcome::TransferFailed,
                    failureReasonText(
                        {TransferFailure::Kind::Connection, {}, TransferFailure::Reason::ConnectionLost}));
    }
    // The server ended the body before the length its signature gives (a
    // longer one never gets this far): its file is not the one signed.
    if (const auto length = signedLength(m_patch); length && bytesWritten != *length) {
        download.discard();
        return fail(serverFileMismatch(m_patch, "no se aplicó"), CheckOutcome::SignatureRejected,
                    "Motivo: el archivo del servidor es más corto de lo que indica su firma.",
                    serverFaultText(patchNotAsSigned(m_patch), m_folder));
    }
    if (!download.becomeArchive(archiveFile(m_patch)))
        return fail(
            "No se pudo guardar la descarga, descarga abortada.", CheckOutcome::TransferFailed,
            failureReasonText({TransferFailure::Kind::LocalFile, {}, TransferFailure::Reason::NotWritable}));
    m_display.finished(bytesWritten);
    if (!m_verifier)
        return applyPatch();
    // Reading a large archive takes a while: away from the window.
    auto valid = std::make_shared<bool>(false);
    runInBackground(
        Stage::VerifyingSignature,
        [verifier = m_verifier, name = patchUrlName(m_patch), archive = archiveFile(m_patch),
         text = m_signed[m_patch].text, valid] { *valid = verifier->verifyFile(name, archive, text); },
        [this, valid] { signatureChecked(*valid); });
}

void UpdateCheck::signatureChecked(bool valid)
{
    // Nothing of an archive is extracted before its signature is checked.
    // One a mirror sent is fetched again from the next source, if any.
    if (!valid && m_stage != Stage::Closing && m_transfer.distrust(patchUrl(m_patch))) {
        m_stage = Stage::Downloading;
        m_retry.restart();
        return requestPatch();
    }
    if (!valid)
        return refusePatchSignature(m_signed[m_patch].text);
    if (m_stage == Stage::Closing)
        return finish(CheckOutcome::Cancelled);
    applyPatch();
}

void UpdateCheck::runInBackground(Stage stage, std::function<void()> work, std::function<void()> done)
{
    m_stage = stage;
    // Once the work is handed back a cancel acts at once again, unless one
    // already waits for this moment.
    auto settle = [this, stage, done = std::move(done)] {
        if (m_stage == stage)
            m_stage = Stage::Settling;
        done();
    };
    if (!m_background) {
        work();
        settle();
        return;
    }
    m_background->run(std::move(work), std::move(settle));
}

void UpdateCheck::applyPatch()
{
    const std::string applying = "Aplicando la actualización " + std::to_string(m_patch) + "...";
    log(applying, green);
    m_view.setSizeLabel(applying);
    auto report = std::make_shared<ApplyReport>();
    auto applied = std::make_shared<bool>(false);
    auto look = std::make_shared<ArchiveLook>();
    auto fits = std::make_shared<bool>(true);
    // The version record goes in with the patch's files, all or nothing.
    // So does the record of the files it writes.
    PatchExtras extras{{{std::string(kVersionRecordPath), versionFileBytes(m_patch)}}, m_patch};
    runInBackground(
        Stage::Applying,
        [extractor = &m_extractor, archive = archiveFile(m_patch), folder = m_folder, report, applied, look,
         fits, early = std::exchange(m_earlyStaging, nullptr), extras = std::move(extras)]() mutable {
            // The archive's whole need is counted once it is in: one whose
            // files cannot fit is not started on. One that is no zip is
            // the extractor's to refuse, with its own reason.
            *look = lookAtArchive(archive);
            if (look->readable && !fitsWithReserve(folder, look->extractedSize)) {
                // What was written early takes room of its own: without it
                // the whole archive may fit.
                early.reset();
                *fits = fitsWithReserve(folder, look->extractedSize);
                if (!*fits)
                    return;
            }
            *applied = extractor->applyWith(archive, folder, *report, early.get(), extras);
        },
        [this, report, applied, look, fits] {
            if (!*applied && !report->heldOpen &&
                (report->archiveFault || (!look->readable && !look->missing)))
                return archiveRefused(patchArchiveDamaged(m_patch), 0, report->description);
            if (!*fits)
                return archiveRefused({}, look->extractedSize);
            patchApplied(*applied, *report);
        });
    whileApplying();
}

void UpdateCheck::whileApplying()
{
    // Still applying, so the worker has the archive: the transfer is idle
    // and the next patch downloads meanwhile. Its lines come between this
    // patch's "Aplicando" and what this patch's end says.
    if (m_stage != Stage::Applying || m_patch >= m_lastPatch)
        return;
    if (wantsCompanion(static_cast<std::int16_t>(m_patch + 1)))
        return lookAheadForCompanion();
    startNextDownload();
}

void UpdateCheck::patchApplied(bool applied, const ApplyReport& report)
{
    const std::string& description = report.description;
    if (!applied) {
        // Nobody is left to close the box once the player closed the window.
        stopNextDownload();
        if (report.heldOpen && m_stage != Stage::Closing)
            return offerRetry(description);
        if (m_stage != Stage::Closing)
            m_view.showWarning("Unzip: " + description);
        removeQuietly(archiveFile(m_patch));
        return fail("No se pudo aplicar la actualización " + std::to_string(m_patch) + ".",
                    CheckOutcome::ExtractionFailed, "Motivo: " + description);
    }
    m_placedPrograms.add(report.programsPlaced);
    // A successful extraction may say that a replaced program (the launcher
    // itself) was running and takes effect at its next start.
    if (!description.empty())
        log(description, yellow);
    removeQuietly(archiveFile(m_patch));
    // Recorded after every archive, so that a later failure costs only the
    // patches not yet applied: the next check goes on from the next one.
    // (Placed with the patch already where the extractor can: written again,
    // the same bytes.)
    if (!recordVersion(m_patch))
        return;
    // A window closed while the files were placed ends here, the patch
    // recorded as applied.
    if (m_stage == Stage::Closing)
        return finish(CheckOutcome::Cancelled);
    if (m_patch == m_lastPatch)
        return complete();
    ++m_patch;
    stopLookingAhead();
    if (!m_prefetch.running())
        return startPatch();
    // Already downloading: from now on this patch's own download. Its end
    // comes from the transfer as for any patch, or came while the patch
    // before was applied and is handed over here.
    m_stage = Stage::Downloading;
    if (const auto end = m_prefetch.takeOver())
        downloadEnded(*end);
}

void UpdateCheck::logPatchCount(std::int16_t patch)
{
    // Once per patch, whichever download of it (ahead of time, again after
    // a refusal) comes first.
    if (patch <= m_countedPatch)
        return;
    m_countedPatch = patch;
    log(patchCountLine(patch - m_firstPatch + 1, m_lastPatch - m_firstPatch + 1), grey);
}

bool UpdateCheck::recordVersion(std::int16_t version)
{
    if (Guardar_Version(versionFile(), version)) {
        m_transfer.setUserAgent(userAgent(version));
        return true;
    }
    fail("No se pudo guardar la versión del cliente (INIT\\Update.ini).", CheckOutcome::VersionNotSaved,
         failureReasonText({TransferFailure::Kind::LocalFile, {}, TransferFailure::Reason::NotWritable}));
    return false;
}

void UpdateCheck::log(const std::string& text, LogColour colour)
{
    m_view.addLogLine(text, colour);
}

void UpdateCheck::runLog(const std::string& text)
{
    m_view.addRunLogLine(text);
}

fs::path UpdateCheck::versionFile() const
{
    return m_folder / "INIT" / "Update.ini";
}

fs::path UpdateCheck::archiveFile(std::int16_t patch) const
{
    return m_folder / "INIT" / ("Parche" + std::to_string(patch) + ".zip");
}

PartialDownload UpdateCheck::partial() const
{
    return PartialDownload(m_folder / "INIT", fetching(), patchUrl(fetching()));
}

std::string UpdateCheck::patchUrl(std::int16_t patch) const
{
    return m_updateUrl + patchUrlName(patch);
}

} // namespace kestrova::updater
