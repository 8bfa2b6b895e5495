#include "RenameJournal.h"

#include "ArchiveEntryName.h"
#include "VersionFile.h"
#include "WholeNumber.h"

namespace kestrova::updater {

namespace {

// A number as journalText writes it: digits, and no leading zero but in "0" itself.
std::optional<std::uint64_t> parseWrittenNumber(std::string_view text)
{
    if (text.size() > 1 && text.front() == '0')
        return std::nullopt;
    return parseDigits<std::uint64_t>(text);
}

} // namespace

std::string identityText(const FileIdentity& identity)
{
    std::string text = std::to_string(identity.device) + ":" + std::to_string(identity.inode);
    if (identity.birth != 0)
        text += ":" + std::to_string(identity.birth);
    return text;
}

std::optional<FileIdentity> parseIdentity(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = text.find(':', colon + 1);
    const auto device = parseWrittenNumber(text.substr(0, colon));
    const auto inode = parseWrittenNumber(text.substr(colon + 1, second - colon - 1));
    std::optional<std::uint64_t> birth = 0;
    if (second != std::string_view::npos) {
        birth = parseWrittenNumber(text.substr(second + 1));
        if (birth == 0u)
            return std::nullopt; // an unknown birth is left out, never written as 0
    }
    if (!device || !inode || !birth)
        return std::nullopt;
    return FileIdentity{*device, *inode, *birth};
}

std::string journalText(const std::vector<JournalMove>& moves)
{
    std::string text;
    for (const auto& move : moves) {
        if (move.identity)
            text += std::string(move.mayReplace ? "2" : "3") + "\t" + identityText(*move.identity) + "\t" +
                    move.relativePath + "\n";
        else
            text += std::string(move.mayReplace ? "1" : "0") + "\t" + move.relativePath + "\n";
    }
    return text;
}

std::optional<std::vector<JournalMove>> parseJournal(std::string_view text)
{
    std::vector<JournalMove> moves;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut: not written by this program
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.size() < 3 || line[0] < '0' || line[0] > '3' || line[1] != '\t')
            return std::nullopt;
        std::string_view path = line.substr(2);
        std::optional<FileIdentity> identity;
        if (line[0] >= '2') {
            const std::size_t tab = path.find('\t');
            if (tab == std::string_view::npos)
                return std::nullopt;
            identity = parseIdentity(path.substr(0, tab));
            if (!identity)
                return std::nullopt;
            path.remove_prefix(tab + 1);
        }
        // A name the archive checks accept as written, or the version record
        // (refused in archives: the program places it itself with a patch).
        const ArchiveEntryName name = ArchiveEntryName::check(path);
        if ((!name.accepted || name.relativePath != path) && path != kVersionRecordPath)
            return std::nullopt;
        moves.push_back({std::string(path), line[0] == '1' || line[0] == '2', identity});
    }
    return moves;
}

UndoStep undoStep(const JournalMove& move, const MoveTraces& traces)
{
    using Action = UndoStep::Action;
    if (move.identity) {
        // Renamed in: swapped in one step (the replaced file waits at the
        // source), or moved (the replaced file, if any, waits aside).
        if (traces.targetIsStaged)
            return traces.sourceStaged && move.mayReplace ? UndoStep{Action::SwapBack, false}
                                                          : UndoStep{Action::MoveBack, traces.setAside};
        // Copied in across disks: the copy is removed, its source may be gone.
        if (traces.targetIsCopy)
            return {Action::RemoveTarget, traces.setAside};
        // The client holds its own entry, someone else's, or nothing: only
        // an empty place takes back the file set aside.
        return {Action::Nothing, traces.setAside && !traces.targetExists};
    }
    // Every source was in "new/" before the first move: one that is gone was
    // placed, and what stands at its target is the patch's.
    if (!traces.sourceStaged && traces.targetExists)
        return {Action::MoveBack, traces.setAside};
    // A folder copied to another disk stopped after it was renamed into place
    // and before its source was removed: the folder was missing before, so
    // what stands there now is the patch's.
    if (traces.sourceStaged && !move.mayReplace && traces.targetExists)
        return {Action::RemoveTarget, traces.setAside};
    return {Action::Nothing, traces.setAside};
}

} // namespace kestrova::updater
