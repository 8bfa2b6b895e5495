// Placing a staged patch with the program's own files: the last step every way of applying a patch shares.
#include "PatchPlacement.h"

#include "AtomicFile.h"
#include "Placement.h"
#include "RecordStaging.h"
#include "Utf8Path.h"

#include <system_error>

namespace kestrova::updater {

namespace fs = std::filesystem;

namespace {

// The program's own files go in with the patch: staged beside its entries
// and placed under the same journal, after them.
bool stageOwnFiles(const StagingFolder& staging, const std::vector<OwnFile>& alongside,
                   std::vector<PlannedEntry>& plan, ExtractionFailure& failure)
{
    for (const OwnFile& file : alongside) {
        const fs::path staged = staging.newFiles() / kestrova::pathFromUtf8(file.relativePath);
        std::error_code error;
        fs::create_directories(staged.parent_path(), error);
        if (error || !kestrova::writeFileAtomically(staged, file.bytes)) {
            failure = {ExtractionFailure::Kind::EntryNotWritten, file.relativePath};
            return false;
        }
        plan.push_back({file.relativePath, false});
    }
    return true;
}

} // namespace

std::optional<fs::path> clientRoot(const fs::path& targetFolder)
{
    std::error_code error;
    const fs::path target = fs::absolute(targetFolder, error).lexically_normal();
    if (error || !fs::is_directory(target, error))
        return std::nullopt;
    return target.has_filename() ? target : target.parent_path();
}

bool placePatch(const fs::path& root, StagingFolder& staging, std::vector<PlannedEntry>& plan,
                const PatchExtras& extras, ApplyReport& report,
                const std::map<std::string, std::string>& knownDigests)
{
    std::string& description = report.description;
    ExtractionFailure failure;
    if ((extras.recordPatch != 0 &&
         !stageFileRecord(root, staging, plan, extras.recordPatch, failure, knownDigests)) ||
        !stageOwnFiles(staging, extras.alongside, plan, failure)) {
        description = failure.text();
        return false;
    }
    Placement placement(root, staging);
    if (!placement.place(plan, failure) || !placement.commit(failure)) {
        description = failure.text();
        placement.undo(description);
        // Only once everything is back may the player try again.
        report.heldOpen = failure.passesOnRetry() && description == failure.text();
        return false;
    }
    for (const std::string& file : placement.discardReplaced())
        description += (description.empty() ? "" : " ") +
                       inUseText(kestrova::utf8FromPath(kestrova::pathFromUtf8(file).make_preferred()));
    for (const PlannedEntry& entry : plan)
        if (!entry.isFolder && isProgramFile(entry.relativePath))
            report.programsPlaced.push_back(entry.relativePath);
    return true;
}

} // namespace kestrova::updater
