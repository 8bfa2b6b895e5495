#include "Recovery.h"

#include "ExtractionFailure.h"
#include "FileExchange.h"
#include "FileMove.h"
#include "RegularFile.h"
#include "StagingFolder.h"
#include "StagingLock.h"
#include "Utf8Path.h"

namespace fs = std::filesystem;

namespace kestrova::updater {

namespace {

// Whether the staging folder holds nothing but what this program writes
// there: no link anywhere in it (a link would carry a client file out of the
// client, or an outside file into it).
bool freeOfLinks(const fs::path& stagingRoot)
{
    if (isLink(stagingRoot))
        return false;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(stagingRoot, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (isLink(it->path()))
            return false;
    }
    return !error;
}

} // namespace

NotRestored playBack(const fs::path& clientFolder, const fs::path& stagingRoot,
                     const std::vector<JournalMove>& moves)
{
    using Action = UndoStep::Action;
    NotRestored failures;
    if (!moves.empty() && !freeOfLinks(stagingRoot)) {
        failures.emplace_back(kestrova::utf8FromPath(stagingRoot), "contiene enlaces: no se toca");
        return failures;
    }
    const std::optional<FileIdentity> staging = fileIdentity(stagingRoot);
    // Whether `folder` (followed through links) is on the staging folder's file system.
    const auto onStagingDisk = [&staging](const fs::path& folder) {
        std::error_code error;
        const fs::path real = fs::canonical(folder, error);
        const std::optional<FileIdentity> identity = error ? std::nullopt : fileIdentity(real);
        return staging && identity && identity->device == staging->device;
    };
    const auto exists = [](const fs::path& path) {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(path, ignored));
    };
    for (std::size_t n = moves.size(); n > 0; --n) {
        const JournalMove& move = moves[n - 1];
        const fs::path source =
            StagingFolder::newFiles(stagingRoot) / kestrova::pathFromUtf8(move.relativePath);
        const fs::path placed = clientFolder / kestrova::pathFromUtf8(move.relativePath);
        const fs::path aside = StagingFolder::previousFiles(stagingRoot) / std::to_string(n);
        MoveTraces traces;
        traces.sourceStaged = exists(source);
        traces.targetExists = exists(placed);
        traces.targetIsStaged = move.identity && traces.targetExists && fileIdentity(placed) == move.identity;
        traces.setAside = exists(aside);
        traces.sameDisk = move.identity && onStagingDisk(placed.parent_path());
        const UndoStep step = undoStep(move, traces);
        std::error_code error;
        switch (step.action) {
        case Action::Nothing:
            break;
        case Action::SwapBack:
            fs::rename(source, placed, error); // the old file back over the new
            break;
        case Action::MoveBack:
            fs::create_directories(source.parent_path(), error);
            error.clear();
            moveEntry(placed, source, error);
            break;
        case Action::RemoveTarget:
            if (!removeEntirely(placed))
                error = std::make_error_code(std::errc::permission_denied);
            break;
        }
        if (!error && step.restoreAside)
            moveEntry(aside, placed, error);
        if (error)
            failures.emplace_back(kestrova::utf8FromPath(placed), systemReasonText(error));
    }
    return failures;
}

void recoverLeftovers(const fs::path& clientFolder)
{
    std::error_code error;
    for (fs::directory_iterator it(clientFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = kestrova::utf8FromPath(it->path().filename());
        std::error_code typeError;
        if (!name.starts_with(StagingFolder::kPrefix) || !it->is_directory(typeError) ||
            it->is_symlink(typeError))
            continue;
        const fs::path stagingRoot = it->path();
        // Another copy of the program may be extracting into it right now.
        StagingLock lock;
        if (!lock.acquire(StagingFolder::lock(stagingRoot)))
            continue;
        // Read as the program's other own files are: a link, a FIFO or a
        // journal larger than any placement writes is not this program's,
        // and is never carried out.
        const RegularFileContent text = readRegularFile(StagingFolder::journal(stagingRoot), kLargestJournal);
        bool restored = text.status == RegularFileStatus::Missing;
        if (text.status == RegularFileStatus::Read) {
            const auto moves = parseJournal(text.bytes);
            restored = moves && playBack(clientFolder, stagingRoot, *moves).empty();
        }
        // Without a journal nothing was moved yet (the folder holds only new
        // files) or the patch was applied and only files it replaced remain,
        // such as a program that was running then.
        lock.release();
        if (restored)
            removeEntirely(stagingRoot);
    }
}

} // namespace kestrova::updater
