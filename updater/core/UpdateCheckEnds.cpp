// Buscar_Actualizaciones: how a check ends when a patch cannot go in: the red lines, the boxes.
#include "UpdateCheck.h"

#include "CheckFaults.h"
#include "ExtractionFailure.h"

#include <algorithm>
#include <system_error>

namespace kestrova::updater {

namespace fs = std::filesystem;

using namespace logColour;

namespace {

void removeQuietly(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

} // namespace

void UpdateCheck::downloadBroke(const TransferFailure& failure)
{
    if (failure.kind == TransferFailure::Kind::LocalFile) {
        partial().discard();
        return fail("No se pudo guardar la descarga, descarga abortada.", CheckOutcome::TransferFailed,
                    failureReasonText(failure));
    }
    if (failure.kind == TransferFailure::Kind::TooLong) {
        // Not worth keeping: the same server would send the same bytes.
        partial().discard();
        return fail(serverFileMismatch(m_patch, "descarga abortada"), CheckOutcome::SignatureRejected,
                    failureReasonText(failure), serverFaultText(patchNotAsSigned(m_patch), m_folder));
    }
    if (failure.kind == TransferFailure::Kind::DiskFull) {
        // What arrived of a length the server announced stays: freeing
        // space and starting again goes on from it.
        partial().keepForResume(!m_display.lengthUnknown());
        std::error_code ec;
        const bool kept = fs::exists(partial().file(), ec);
        return fail("No hay espacio suficiente en el disco para descargar la actualización " +
                        std::to_string(m_patch) + ".",
                    CheckOutcome::NoDiskSpace, {},
                    noSpaceText(m_patch,
                                static_cast<std::uint64_t>(std::max<std::int64_t>(0, failure.bytesNeeded)),
                                diskRoom(m_folder), m_folder, kept, m_decimalSeparator));
    }
    // What arrived before the connection broke stays for the next attempt.
    partial().keepForResume(!m_display.lengthUnknown());
    if (retryLater(failure, &UpdateCheck::requestPatch))
        return;
    // A patch the server lacks (VEREXE.txt raised before the upload) is no
    // fault of the player's connection, whatever the red line says.
    const bool missing =
        failure.reason == TransferFailure::Reason::HttpStatus && missingOnServer(failure.httpStatus);
    fail(kConnectionLost, CheckOutcome::TransferFailed, failureReasonText(failure),
         missing ? serverFaultText(patchMissingOnServer(m_patch), m_folder) : std::string());
}

void UpdateCheck::archiveRefused(const std::string& serverFault, std::uint64_t extractedSize,
                                 const std::string& description)
{
    // Nobody is left to close the box once the player closed the window.
    stopNextDownload();
    const std::string line = "No se pudo aplicar la actualización " + std::to_string(m_patch) + ".";
    if (!serverFault.empty()) {
        removeQuietly(archiveFile(m_patch));
        return fail(
            line, CheckOutcome::ExtractionFailed,
            "Motivo: " +
                (description.empty()
                     ? ExtractionFailure{ExtractionFailure::Kind::NotCompleteZip, archiveName(m_patch)}.text()
                     : description),
            serverFaultText(serverFault, m_folder));
    }
    // Downloaded whole and kept: room made, the next check applies it
    // without fetching it again.
    const bool kept = partial().keepArchive(archiveFile(m_patch), m_validators[m_patch]);
    const auto room = diskRoom(m_folder);
    fail("No hay espacio suficiente en el disco para instalar la actualización " + std::to_string(m_patch) +
             ".",
         CheckOutcome::NoDiskSpace, noSpaceReason(extractedSize, room, m_folder, m_decimalSeparator),
         noSpaceText(m_patch, extractedSize, room, m_folder, kept, m_decimalSeparator));
}

void UpdateCheck::refusePatchSignature(const std::string& signature)
{
    removeQuietly(archiveFile(m_patch));
    const bool expired = !signature.empty() && m_verifier->expired(signature);
    fail(patchSignatureLine(m_patch, expired), CheckOutcome::SignatureRejected, {},
         serverFaultText(patchSignatureRefused(m_patch, expired), m_folder));
}

void UpdateCheck::offerRetry(const std::string& description)
{
    const std::string patch = std::to_string(m_patch);
    log("No se pudo aplicar la actualización " + patch + ".", red);
    log("Motivo: " + description, logColour::reason);
    // The archive stays while the box is open: trying again needs no download.
    const bool again = m_view.askRetry(description);
    if (m_stage != Stage::Settling)
        return; // the window was closed meanwhile, which ended the check
    if (again) {
        log("Reintentando la actualización " + patch + ".", amber);
        return applyPatch();
    }
    removeQuietly(archiveFile(m_patch));
    endFailed(CheckOutcome::ExtractionFailed);
}

void UpdateCheck::programsVanished(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        log(line, red);
        text += (text.empty() ? "" : "\n\n") + line;
    }
    m_view.showMessageBox(text, kApplicationTitle, MessageIcon::Warning);
}

void UpdateCheck::fail(const std::string& line, CheckOutcome outcome, const std::string& reason,
                       const std::string& box)
{
    stopNextDownload();
    log(line, red);
    if (!reason.empty())
        log(reason, logColour::reason);
    // The player who closed the window has nobody to read a box. Behind
    // the box, the bar and the label no longer show the last patch.
    if (!box.empty() && m_stage != Stage::Closing) {
        m_view.setProgressValue(0);
        m_view.setProgressText("");
        m_view.setSizeLabel("");
        m_view.showMessageBox(box, kApplicationTitle, MessageIcon::Warning);
    }
    endFailed(outcome);
}

void UpdateCheck::endFailed(CheckOutcome outcome)
{
    // The bar and the label must not go on showing the last patch as done.
    m_view.setProgressValue(0);
    m_view.setProgressText("");
    m_view.setSizeLabel("");
    finish(outcome);
}

void UpdateCheck::finish(CheckOutcome outcome)
{
    // The operator may let the game start with the version the client has.
    if (m_failedUpdateAllowsPlay && outcome != CheckOutcome::Updated && outcome != CheckOutcome::Cancelled &&
        outcome != CheckOutcome::FilesDamaged && m_stage != Stage::Closing) {
        log(kPlayAfterFailedUpdate, amber);
        m_view.enablePlayButton(m_folder / "INIT" / "GRAFICOS" / "start1.bmp");
    }
    m_stage = Stage::Idle;
    m_fileCheck = FileCheck::Quick;
    m_earlyStaging.reset();
    // Whatever ended the check, the program files placed before are looked at again.
    m_placedPrograms.arm(m_folder,
                         [this](const std::vector<std::string>& lines) { programsVanished(lines); });
    if (auto finished = std::move(m_finished)) {
        m_finished = nullptr;
        finished(outcome);
    }
}

} // namespace kestrova::updater
