#include "Placement.h"

#include "AtomicFile.h"
#include "FileExchange.h"
#include "FileFlush.h"
#include "FileMove.h"
#include "HeldFile.h"
#include "Recovery.h"
#include "Utf8Path.h"
#include "WorkerPool.h"

#include <atomic>
#include <set>

namespace fs = std::filesystem;

namespace kestrova::updater {

namespace {

std::function<void(std::size_t)>& afterMove()
{
    static std::function<void(std::size_t)> observer;
    return observer;
}

std::atomic<bool>& swapAllowed()
{
    static std::atomic<bool> allowed{true};
    return allowed;
}

// The folders an entry needs, outermost first: "a", "a/b" for "a/b/c", and
// "a/b/c" itself when the entry is a folder.
std::vector<std::string> foldersOf(const PlannedEntry& entry)
{
    std::vector<std::string> folders;
    const std::string& path = entry.relativePath;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    if (entry.isFolder)
        folders.push_back(path);
    return folders;
}

// Replaces `file` with `text` so that it is on the disk before anything that
// relies on it happens: its bytes, and its name in its folder.
bool writeDurably(const fs::path& file, const std::string& text)
{
    return kestrova::writeFileAtomically(file, text) && flushToDisk(file) && flushToDisk(file.parent_path());
}

// Whether a file keeps its identity when renamed from `from` to `to` (some
// file systems, FAT among them, derive it from where the name is written).
// Tried with an empty file, removed afterwards.
bool keepsIdentity(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (!kestrova::writeFileAtomically(from, ""))
        return false;
    const std::optional<FileIdentity> before = fileIdentity(from);
    fs::rename(from, to, error);
    const std::optional<FileIdentity> after = error ? std::nullopt : fileIdentity(to);
    fs::remove(from, error);
    fs::remove(to, error);
    return before && after && *before == *after;
}

} // namespace

void Placement::setAfterMoveObserver(std::function<void(std::size_t)> observer)
{
    afterMove() = std::move(observer);
}

void Placement::setSwapAllowed(bool allowed)
{
    swapAllowed() = allowed;
}

Placement::Kind Placement::kindOf(const std::string& folder)
{
    const auto known = m_kinds.find(folder);
    if (known != m_kinds.end())
        return known->second;
    std::error_code error;
    const auto status = fs::status(m_client / kestrova::pathFromUtf8(folder), error);
    const Kind kind =
        fs::is_directory(status) ? Kind::Folder : (fs::exists(status) ? Kind::Other : Kind::Missing);
    m_kinds.emplace(folder, kind);
    return kind;
}

bool Placement::place(const std::vector<PlannedEntry>& plan, ExtractionFailure& failure)
{
    if (!checkTarget(plan, failure))
        return false;
    const std::vector<JournalMove> moves = planMoves(plan);
    // Written before the first move: a process killed in the middle leaves
    // what the next start needs to put the client back.
    if (!writeDurably(m_staging.journal(), journalText(moves))) {
        failure = {ExtractionFailure::Kind::JournalNotWritten, kestrova::utf8FromPath(m_staging.root())};
        return false;
    }
    m_journalled = moves;
    for (std::size_t n = 1; n <= moves.size(); ++n) {
        if (!makeMove(moves[n - 1], n, failure))
            return false;
        if (afterMove())
            afterMove()(n);
    }
    return true;
}

// Refuses before touching anything when a file stands where a folder must go or the reverse.
bool Placement::checkTarget(const std::vector<PlannedEntry>& plan, ExtractionFailure& failure)
{
    using FailureKind = ExtractionFailure::Kind;
    for (const auto& entry : plan) {
        bool foldersExist = true;
        for (const auto& folder : foldersOf(entry)) {
            const Kind kind = kindOf(folder);
            if (kind == Kind::Other) {
                failure = {FailureKind::FileInTheWay,
                           kestrova::utf8FromPath(m_client / kestrova::pathFromUtf8(folder))};
                return false;
            }
            if (kind == Kind::Missing) {
                foldersExist = false; // nothing can stand below a missing folder
                break;
            }
        }
        const fs::path target = m_client / kestrova::pathFromUtf8(entry.relativePath);
        if (!entry.isFolder && foldersExist && fs::is_directory(fs::symlink_status(target))) {
            failure = {FailureKind::FolderInTheWay, kestrova::utf8FromPath(target)};
            return false;
        }
    }
    return true;
}

// The moves, in order: a folder the client lacks moves whole; a file into an
// existing folder moves alone and may replace one.
std::vector<JournalMove> Placement::planMoves(const std::vector<PlannedEntry>& plan)
{
    std::vector<JournalMove> moves;
    std::set<std::string> movedFolders;
    for (const auto& entry : plan) {
        bool covered = false;
        for (const auto& folder : foldersOf(entry)) {
            if (movedFolders.contains(folder)) {
                covered = true;
                break;
            }
            if (kindOf(folder) == Kind::Missing) {
                moves.push_back({folder, false, std::nullopt});
                movedFolders.insert(folder);
                covered = true;
                break;
            }
        }
        if (!covered && !entry.isFolder)
            moves.push_back({entry.relativePath, true, std::nullopt});
    }
    for (auto& move : moves)
        if (provable(move.relativePath))
            move.identity = fileIdentity(m_staging.newFiles() / kestrova::pathFromUtf8(move.relativePath));
    return moves;
}

// Whether what is placed at `relativePath` can be told apart by its identity
// afterwards: on the staging folder's disk, a rename must keep it; on
// another disk, where a copy lands, a rename beside the target must.
bool Placement::provable(const std::string& relativePath)
{
    const std::size_t slash = relativePath.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
    if (const auto known = m_provableFolders.find(folderPath); known != m_provableFolders.end())
        return known->second;
    const bool answer = provableIn(m_client / kestrova::pathFromUtf8(folderPath));
    m_provableFolders.emplace(folderPath, answer);
    return answer;
}

bool Placement::provableIn(const fs::path& folder)
{
    std::error_code error;
    const fs::path real = fs::canonical(folder, error); // a data folder behind a link is on its target's disk
    const std::optional<FileIdentity> disk = error ? std::nullopt : fileIdentity(real);
    if (!disk)
        return false;
    const auto known = m_provableDisks.find(disk->device);
    if (known != m_provableDisks.end())
        return known->second;
    const std::optional<FileIdentity> staging = fileIdentity(m_staging.root());
    const bool provable = staging && staging->device == disk->device
                              ? keepsIdentity(m_staging.root() / "probe", m_staging.previousFiles() / "probe")
                              : keepsIdentity(copyBeside(real / "probe-a"), copyBeside(real / "probe-b"));
    m_provableDisks.emplace(disk->device, provable);
    return provable;
}

// Records the identity of the copy of move `number` made on another disk,
// before it lands in place: the undo then knows it for the patch's.
bool Placement::recordCopy(std::size_t number, const fs::path& copy)
{
    const std::optional<FileIdentity> identity = fileIdentity(copy);
    std::error_code error;
    fs::create_directory(m_staging.copyRecords(), error);
    return identity && !error &&
           writeDurably(m_staging.copyRecords() / std::to_string(number), identityText(*identity) + "\n");
}

bool Placement::makeMove(const JournalMove& move, std::size_t number, ExtractionFailure& failure)
{
    using FailureKind = ExtractionFailure::Kind;
    const fs::path source = m_staging.newFiles() / kestrova::pathFromUtf8(move.relativePath);
    const fs::path target = m_client / kestrova::pathFromUtf8(move.relativePath);
    const fs::path aside = m_staging.previousFiles() / std::to_string(number);
    std::error_code error;
    // One step where the system can, so that the client's file is never
    // missing: swapped, the replaced file landing in the staging folder as
    // the new one leaves it; or renamed over, the replaced file first given
    // its set-aside name as a second one. The undo tells both from what
    // stands on disk by the staged entry's identity, so neither is tried
    // without it. Without a file to replace (or without the means) it is
    // the two renames below.
    if (move.identity && move.mayReplace && swapAllowed() && exchangeFiles(source, target, error)) {
        m_replaced.emplace_back(source);
        return true;
    }
    if (move.identity && move.mayReplace && fs::is_regular_file(fs::symlink_status(target, error))) {
        switch (replaceKeeping(source, target, aside, error)) {
        case KeptReplace::Replaced:
            m_replaced.emplace_back(aside);
            return true;
        case KeptReplace::KeptLeft:
            // Held since it was looked at: "old/<n>" names the client's
            // file as well, which the undo leaves where it is.
            failure = moveFailure(FailureKind::NotReplaced, move, target, error);
            return false;
        case KeptReplace::NotDone:
            break;
        }
    }
    std::optional<fs::path> replaced;
    if (move.mayReplace && fs::exists(fs::symlink_status(target, error))) {
        moveEntry(target, aside, error);
        if (error) {
            failure = moveFailure(FailureKind::NotReplaced, move, target, error);
            return false;
        }
        replaced = aside;
    }
    const auto record = [this, number](const fs::path& copy) { return recordCopy(number, copy); };
    moveEntry(source, target, error, move.identity ? record : std::function<bool(const fs::path&)>{});
    if (error) {
        failure = moveFailure(FailureKind::NotPlaced, move, target, error);
        return false;
    }
    m_replaced.push_back(replaced);
    return true;
}

// Why a move of `target` failed: another program holding the file open,
// named where the system can (the player closes it and tries again), or the
// system's reason.
ExtractionFailure Placement::moveFailure(ExtractionFailure::Kind kind, const JournalMove& move,
                                         const fs::path& target, const std::error_code& error) const
{
    using FailureKind = ExtractionFailure::Kind;
    if (const std::optional<FileHolder> holder = holderOf(target)) {
        const std::string shown =
            kestrova::utf8FromPath(kestrova::pathFromUtf8(move.relativePath).make_preferred());
        if (holder->program.empty())
            return {FailureKind::HeldOpen, shown};
        return {FailureKind::HeldByProgram, shown, holder->program, holder->process};
    }
    return {kind, kestrova::utf8FromPath(target), systemReasonText(error)};
}

bool Placement::commit(ExtractionFailure& failure)
{
    std::error_code error;
    fs::remove(m_staging.journal(), error);
    if (error) {
        failure = {ExtractionFailure::Kind::JournalNotClosed, kestrova::utf8FromPath(m_staging.root()),
                   systemReasonText(error)};
        return false;
    }
    return true;
}

void Placement::undo(std::string& text)
{
    const NotRestored failures = playBack(m_client, m_staging.root(), m_journalled);
    if (failures.empty())
        return;
    m_staging.keep();
    text += notRestoredText(failures, kestrova::utf8FromPath(m_staging.root()));
}

std::vector<std::string> Placement::discardReplaced()
{
    // Removing a file is mostly waiting for the disk (which some systems tell
    // about every block freed), so a few are removed at once.
    std::vector<char> kept(m_replaced.size(), 0);
    std::atomic<std::size_t> next{0};
    WorkerPool::shared().runOnEach(std::min<std::size_t>(4, m_replaced.size()), [&] {
        for (std::size_t i = next++; i < m_replaced.size(); i = next++)
            kept[i] = m_replaced[i] && !removeEntirely(*m_replaced[i]);
    });
    std::vector<std::string> inUse;
    for (std::size_t i = 0; i < m_replaced.size(); ++i)
        if (kept[i])
            inUse.push_back(m_journalled[i].relativePath);
    return inUse;
}

} // namespace kestrova::updater
