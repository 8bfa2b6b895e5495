// Buscar_Actualizaciones: once the client is current, the files the patches wrote are looked at and repaired.
#include "UpdateCheck.h"

#include "PartialDownload.h"

namespace kestrova::updater {

using namespace logColour;

void UpdateCheck::complete()
{
    // Once the client is current, bytes kept for a patch it no longer needs
    // (the server went back to an older version) are only wasted space.
    PartialDownload::removeAll(m_folder / "INIT");
    if (!m_clientFiles)
        return ready();
    const RecordRead read = readFileRecord(m_folder);
    if (read.state == RecordRead::State::Damaged)
        log("El registro de archivos del cliente está dañado: se rehace con las próximas actualizaciones, y "
            "hasta entonces no se comprueban los archivos.",
            amber);
    if (read.state != RecordRead::State::Read || read.record.empty()) {
        // A client updated before the record was kept: only what the next
        // patches write will be in it.
        if (read.state == RecordRead::State::Missing && m_fileCheck == FileCheck::Full)
            log("Aún no hay registro de archivos: se comprobarán los que escriban las próximas "
                "actualizaciones.",
                amber);
        return ready();
    }
    if (m_fileCheck == FileCheck::Full)
        return checkAllFiles(read.record);
    filesChecked(quickCheck(read.record, m_folder), false);
}

void UpdateCheck::checkAllFiles(const FileRecord& record)
{
    log("Comprobando los archivos del cliente...", white);
    m_view.setProgressVisible(true);
    m_display.requested(m_folder / "INIT" / "GRAFICOS" / "AU_Barra.jpg");
    std::uint64_t total = 0;
    for (const RecordedFile& file : record.files())
        total += file.size;
    m_display.reading(static_cast<std::int64_t>(total));
    auto damaged = std::make_shared<std::vector<DamagedFile>>();
    m_stopReading = std::make_shared<std::atomic<bool>>(false);
    // Progress from the worker comes back through the caller's loop, a
    // piece at a time: never more than one waits to be shown.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    runInBackground(
        Stage::CheckingFiles,
        [files = m_clientFiles, folder = m_folder, record, damaged, stop = m_stopReading, pending,
         background = m_background, this] {
            *damaged = files->fullCheck(folder, record, [&](std::uint64_t done, std::uint64_t) {
                if (background && !pending->exchange(true))
                    background->post([this, pending, done] {
                        pending->store(false);
                        if (m_stage == Stage::CheckingFiles)
                            m_display.progress(static_cast<std::int64_t>(done));
                    });
                return !*stop;
            });
        },
        [this, damaged] {
            m_stopReading.reset();
            if (m_stage == Stage::Closing)
                return finish(CheckOutcome::Cancelled);
            m_view.setProgressValue(0);
            m_view.setProgressText("");
            filesChecked(*damaged, true);
        });
}

void UpdateCheck::filesChecked(const std::vector<DamagedFile>& damaged, bool full)
{
    if (damaged.empty()) {
        if (full)
            log("Todos los archivos del cliente están bien.", green);
        return ready();
    }
    // A long list would push everything else out of the log.
    constexpr std::size_t shown = 10;
    for (std::size_t i = 0; i < damaged.size() && i < shown; ++i)
        log(damageLine(damaged[i]), amber);
    if (damaged.size() > shown)
        log("... y " + std::to_string(damaged.size() - shown) + " más.", amber);
    if (full) {
        const std::string summary = damageSummary(damaged, m_decimalSeparator);
        log(summary, amber);
        if (!m_view.askRepair(summary + "\n¿Reparar ahora?")) {
            if (m_stage == Stage::Idle)
                return; // the window was closed meanwhile, which ended the check
            log("Reparación cancelada.", amber);
            return m_unrepairedBlocksPlay ? endFailed(CheckOutcome::FilesDamaged) : ready();
        }
    }
    m_stage = Stage::Repairing;
    m_view.setSizeLabel("Reparando archivos...");
    m_repair->start(
        m_updateUrl, m_folder, damaged,
        [this](const std::string& line, bool problem) { log(line, problem ? red : amber); },
        [this](RepairOutcome outcome) { repaired(outcome); });
}

void UpdateCheck::repaired(const RepairOutcome& outcome)
{
    if (!outcome.placementFailure.empty()) {
        log("No se pudieron colocar los archivos reparados.", red);
        log("Motivo: " + outcome.placementFailure, logColour::reason);
    }
    if (outcome.unrepaired.empty()) {
        log(outcome.repaired == 1 ? "1 archivo reparado."
                                  : std::to_string(outcome.repaired) + " archivos reparados.",
            green);
        return ready();
    }
    const std::string count = std::to_string(outcome.unrepaired.size());
    if (m_unrepairedBlocksPlay)
        return fail("Quedan " + count + " archivos del cliente sin reparar; no se puede iniciar el juego.",
                    CheckOutcome::FilesDamaged);
    log("Quedan " + count + " archivos del cliente sin reparar: el juego puede fallar.", red);
    ready();
}

void UpdateCheck::ready()
{
    log("Cliente actualizado correctamente.", yellow);
    m_view.setSizeLabel("Puede ingresar al juego");
    m_view.enablePlayButton(m_folder / "INIT" / "GRAFICOS" / "start1.bmp");
    m_view.setProgressValue(0);
    finish(CheckOutcome::Updated);
}

} // namespace kestrova::updater
