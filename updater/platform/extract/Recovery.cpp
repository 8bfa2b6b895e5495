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

// Why the staging folder holds something this program never writes there,
// or nothing when it holds only that: a link anywhere in it (it would carry
// a client file out of the client, or an outside file into it), or an entry
// another account owns (someone else's files to put into the client).
const char* foreignContent(const fs::path& stagingRoot)
{
    const char* const link = "contiene enlaces";
    const char* const foreign = "contiene archivos de otra cuenta de usuario";
    if (isLink(stagingRoot))
        return link;
    if (!ownedByThisAccount(stagingRoot))
        return foreign;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(stagingRoot, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (isLink(it->path()))
            return link;
        if (!ownedByThisAccount(it->path()))
            return foreign;
    }
    return error ? "no se puede recorrer" : nullptr;
}

// The identity of the copy that move `number` made on another disk, as
// recorded before the copy landed; nothing when none was made.
std::optional<FileIdentity> recordedCopy(const fs::path& stagingRoot, std::size_t number)
{
    const RegularFileContent record =
        readRegularFile(StagingFolder::copyRecords(stagingRoot) / std::to_string(number), 64);
    if (record.status != RegularFileStatus::Read || !record.bytes.ends_with('\n'))
        return std::nullopt;
    return parseIdentity(std::string_view(record.bytes).substr(0, record.bytes.size() - 1));
}

} // namespace

NotRestored playBack(const fs::path& clientFolder, const fs::path& stagingRoot,
                     const std::vector<JournalMove>& moves)
{
    using Action = UndoStep::Action;
    NotRestored failures;
    if (moves.empty())
        return failures;
    if (const char* why = foreignContent(stagingRoot)) {
        failures.emplace_back(kestrova::utf8FromPath(stagingRoot), why);
        return failures;
    }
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
        // No file has the zero identity: it stands for none here.
        const FileIdentity target =
            traces.targetExists ? fileIdentity(placed).value_or(FileIdentity{}) : FileIdentity{};
        const bool placedHere = move.identity && target != FileIdentity{};
        const std::optional<FileIdentity> copy = placedHere ? recordedCopy(stagingRoot, n) : std::nullopt;
        traces.targetIsStaged = placedHere && target == *move.identity;
        traces.targetIsCopy = copy && target == *copy;
        traces.setAside = exists(aside);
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
        // Half a copy across disks that a killed move left beside the target.
        removeEntirely(copyBeside(placed));
        if (error)
            failures.emplace_back(kestrova::utf8FromPath(placed), systemReasonText(error));
    }
    return failures;
}

std::vector<std::string> recoverLeftovers(const fs::path& clientFolder)
{
    std::vector<std::string> kept;
    std::error_code error;
    for (fs::directory_iterator it(clientFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = kestrova::utf8FromPath(it->path().filename());
        std::error_code typeError;
        if (!name.starts_with(StagingFolder::kPrefix) || !it->is_directory(typeError) ||
            it->is_symlink(typeError))
            continue;
        const fs::path stagingRoot = it->path();
        const std::string shown = kestrova::utf8FromPath(stagingRoot);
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
            if (!moves) {
                kept.push_back(leftoverKeptText(shown, "su registro no lo escribió este programa"));
            } else {
                const NotRestored failures = playBack(clientFolder, stagingRoot, *moves);
                restored = failures.empty();
                if (failures.size() == 1 && failures.front().first == shown)
                    kept.push_back(
                        leftoverKeptText(shown, failures.front().second)); // not played back at all
                else if (!restored)
                    kept.push_back(leftoverNotUndoneText(failures, shown));
            }
        } else if (!restored) {
            kept.push_back(
                leftoverKeptText(shown, "su registro no es un archivo normal de tamaño razonable"));
        }
        // Without a journal nothing was moved yet (the folder holds only new
        // files) or the patch was applied and only files it replaced remain,
        // such as a program that was running then.
        lock.release();
        if (restored)
            removeEntirely(stagingRoot);
    }
    return kept;
}

} // namespace kestrova::updater
