// Buscar_Actualizaciones: a patch taken from its companion archive of differences, when the server has one.
#include "UpdateCheck.h"

#include "CheckFaults.h"
#include "PartialDownload.h"
#include "PatchCompanion.h"
#include "VersionFile.h"

#include <system_error>

namespace kestrova::updater {

namespace fs = std::filesystem;

using namespace logColour;

void UpdateCheck::fetchCompanion()
{
    m_stage = Stage::FetchingCompanion;
    runLog(archiveName(m_patch) + ": se piden sus diferencias, " + m_updateUrl + companionUrlName(m_patch));
    m_display.requested(m_folder / "INIT" / "GRAFICOS" / "AU_Barra.jpg");
    m_companionFetch.start(m_updateUrl, m_patch, companionFile(m_patch), m_verifier,
                           [this](const CompanionFetched& fetched) { companionFetched(fetched); });
}

void UpdateCheck::companionFetched(const CompanionFetched& fetched)
{
    switch (fetched.kind) {
    case CompanionFetched::Kind::Fetched:
        runLog(companionUrlName(m_patch) + ": " + std::to_string(fetched.bytes) + " bytes");
        return applyCompanion(fetched.signature);
    case CompanionFetched::Kind::Missing:
        // No fault: the server publishes none for this patch.
        runLog("El servidor no tiene " + companionUrlName(m_patch) + "; se descarga " + archiveName(m_patch) +
               ".");
        m_noCompanion.insert(m_patch);
        return fullArchiveInstead({});
    case CompanionFetched::Kind::Failed:
        return fullArchiveInstead(fetched.reason);
    }
}

void UpdateCheck::applyCompanion(const std::string& signature)
{
    const std::string applying = "Aplicando la actualización " + std::to_string(m_patch) + "...";
    log(applying, green);
    m_view.setSizeLabel(applying);
    auto report = std::make_shared<ApplyReport>();
    auto applied = std::make_shared<bool>(false);
    // The version record and the file record go in with the files, as with a full archive.
    PatchExtras extras{{{std::string(kVersionRecordPath), versionFileBytes(m_patch)}}, m_patch};
    m_stopReading = std::make_shared<std::atomic<bool>>(false);
    // Reading the files the differences apply to is shown on the bar; as
    // with the full check, never more than one piece of progress waits.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    auto shownTotal = std::make_shared<std::uint64_t>(0);
    CheckProgress progress = [this, background = m_background, stop = m_stopReading, pending,
                              shownTotal](std::uint64_t done, std::uint64_t total) {
        if (background && !pending->exchange(true))
            background->post([this, pending, shownTotal, done, total] {
                pending->store(false);
                if (m_stage != Stage::Applying)
                    return;
                if (*shownTotal != total) {
                    *shownTotal = total;
                    m_display.reading(static_cast<std::int64_t>(total));
                }
                m_display.progress(static_cast<std::int64_t>(done));
            });
        return !*stop;
    };
    runInBackground(
        Stage::Applying,
        [applier = m_companions, verifier = m_verifier, name = companionUrlName(m_patch),
         file = companionFile(m_patch), signature, patch = m_patch, folder = m_folder,
         extras = std::move(extras), progress = std::move(progress), report, applied] {
            // Nothing of it is read before its signature is checked.
            if (verifier && !verifier->verifyFile(name, file, signature)) {
                report->description = "el archivo de diferencias no es el que firmó el operador";
                return;
            }
            *applied = applier->apply(file, patch, folder, *report, extras, progress);
        },
        [this, report, applied] {
            m_stopReading.reset();
            companionApplied(*applied, *report);
        });
    whileApplying();
}

void UpdateCheck::companionApplied(bool applied, const ApplyReport& report)
{
    std::error_code error;
    fs::remove(companionFile(m_patch), error);
    if (applied) {
        runLog(archiveName(m_patch) + " aplicada con sus diferencias.");
        // Bytes of the full archive kept from an earlier check are not needed now.
        PartialDownload(m_folder / "INIT", m_patch, patchUrl(m_patch)).discard();
        return patchApplied(true, report);
    }
    // The client is as it was: a window closed meanwhile ends the check
    // here. Otherwise the transfer is this patch's again.
    if (m_stage == Stage::Closing)
        return finish(CheckOutcome::Cancelled);
    stopNextDownload();
    fullArchiveInstead(report.description);
}

void UpdateCheck::fullArchiveInstead(const std::string& reason)
{
    if (!reason.empty())
        log("Se descargará la actualización completa: " +
                reason.substr(0, reason.find_last_not_of(". ") + 1) + ".",
            amber);
    m_stage = Stage::Downloading;
    requestPatch();
}

void UpdateCheck::lookAheadForCompanion()
{
    const auto next = static_cast<std::int16_t>(m_patch + 1);
    m_lookingAhead = true;
    m_transfer.fetchRange({m_updateUrl + companionUrlName(next), ByteRange::at(0, 1), {}},
                          [this, next](const RangeAnswer& answer) {
                              m_lookingAhead = false;
                              if (m_stage != Stage::Applying || m_patch + 1 != next)
                                  return;
                              if (answer.kind != RangeAnswer::Kind::Failed ||
                                  !isAbsentOnServer(answer.failure))
                                  return; // it has one (or may): asked for once this patch is in
                              runLog("El servidor no tiene " + companionUrlName(next) + "; se descarga " +
                                     archiveName(next) + ".");
                              m_noCompanion.insert(next);
                              startNextDownload();
                          });
}

void UpdateCheck::stopLookingAhead()
{
    if (!m_lookingAhead)
        return;
    m_lookingAhead = false;
    m_transfer.cancel();
}

fs::path UpdateCheck::companionFile(std::int16_t patch) const
{
    return m_folder / "INIT" / ("Parche" + std::to_string(patch) + ".dif.zip");
}

} // namespace kestrova::updater
