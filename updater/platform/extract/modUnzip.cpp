// modUnzip: patch extraction over the client folder, all or nothing (Descomprimir).
//
// The glue of the extraction's rooms: StagingExtractor reads the archive into
// a StagingFolder (with what an EarlyStage wrote while it downloaded),
// Placement moves it in under its RenameJournal, Recovery undoes a placement
// that a killed process left.
#include "modUnzip.h"

#include "EarlyStage.h"
#include "HalfCopies.h"
#include "PatchPlacement.h"
#include "Placement.h"
#include "Recovery.h"
#include "StagingExtractor.h"
#include "Utf8Path.h"

namespace fs = std::filesystem;

namespace kestrova::updater::modUnzip {

namespace {

std::function<void(const EarlyStagingReport&)>& earlyStagingObserver()
{
    static std::function<void(const EarlyStagingReport&)> observer;
    return observer;
}

// Stages the archive with what `early` wrote, when it wrote into this client.
// What it wrote never makes a patch fail that applies without it: anything
// wrong and the caller reads the archive again from the start.
bool stageWithEarly(const fs::path& archive, const fs::path& root, EarlyStage& early,
                    std::vector<PlannedEntry>& plan)
{
    EarlyStagingReport report;
    if (early.staging().root().parent_path() == root) {
        StagingExtractor extractor(archive, early.staging().newFiles(), &early);
        ExtractionFailure ignored;
        report.used = extractor.run(plan, ignored);
        report.keptFiles = report.used ? extractor.keptFiles() : 0;
    }
    early.stop();
    report.stopReason = stopReasonText(early.stopReason());
    if (earlyStagingObserver())
        earlyStagingObserver()(report);
    const bool staged = report.used;
    if (!staged)
        plan.clear();
    return staged;
}

bool applyArchive(const fs::path& archive, const fs::path& targetFolder, ApplyReport& report,
                  EarlyStage* early, const PatchExtras& extras)
{
    using Kind = ExtractionFailure::Kind;
    report = {};
    std::string& description = report.description;
    ExtractionFailure failure;
    std::error_code error;
    if (!fs::is_regular_file(archive, error)) {
        description = ExtractionFailure{Kind::ArchiveMissing, kestrova::utf8FromPath(archive)}.text();
        return false;
    }
    const std::optional<fs::path> clientFolder = clientRoot(targetFolder);
    if (!clientFolder) {
        description = ExtractionFailure{Kind::TargetMissing, kestrova::utf8FromPath(targetFolder)}.text();
        return false;
    }
    const fs::path& root = *clientFolder;

    std::vector<PlannedEntry> plan;
    StagingFolder own;
    StagingFolder* staging = nullptr;
    if (early && stageWithEarly(archive, root, *early, plan))
        staging = &early->staging();
    if (!staging) {
        if (!own.create(root, failure) ||
            !StagingExtractor(archive, own.newFiles(), nullptr).run(plan, failure)) {
            description = failure.text();
            report.archiveFault = failure.inTheArchive();
            return false;
        }
        staging = &own;
    }
    return placePatch(root, *staging, plan, extras, report);
}

bool applyArchive(const fs::path& archive, const fs::path& targetFolder, std::string& description,
                  EarlyStage* early)
{
    ApplyReport report;
    const bool applied = applyArchive(archive, targetFolder, report, early, PatchExtras{});
    description = std::move(report.description);
    return applied;
}

} // namespace

bool Descomprimir(const fs::path& archive, const fs::path& targetFolder, std::string& description)
{
    return applyArchive(archive, targetFolder, description, nullptr);
}

bool Descomprimir(const fs::path& archive, const fs::path& targetFolder, std::string& description,
                  EarlyStaging& early)
{
    return applyArchive(archive, targetFolder, description, dynamic_cast<EarlyStage*>(&early));
}

bool Descomprimir(const fs::path& archive, const fs::path& targetFolder, ApplyReport& report,
                  EarlyStaging* early, const PatchExtras& extras)
{
    return applyArchive(archive, targetFolder, report, dynamic_cast<EarlyStage*>(early), extras);
}

std::unique_ptr<EarlyStaging> BeginEarlyStaging(const fs::path& download, const fs::path& targetFolder)
{
    const std::optional<fs::path> root = clientRoot(targetFolder);
    auto early = std::make_unique<EarlyStage>(download);
    if (!root || !early->start(*root))
        return nullptr;
    return early;
}

std::vector<std::string> CleanLeftovers(const fs::path& targetFolder)
{
    std::vector<std::string> kept = recoverLeftovers(targetFolder);
    // Half copies are cleared once no extraction is left that could own one.
    removeHalfCopies(targetFolder);
    return kept;
}

void setAfterMoveObserver(std::function<void(std::size_t)> observer)
{
    Placement::setAfterMoveObserver(std::move(observer));
}

void setSwapAllowed(bool allowed)
{
    Placement::setSwapAllowed(allowed);
}

void setEarlyStagingObserver(std::function<void(const EarlyStagingReport&)> observer)
{
    earlyStagingObserver() = std::move(observer);
}

} // namespace kestrova::updater::modUnzip
