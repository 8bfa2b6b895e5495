#include "RenameJournal.h"

#include "ArchiveEntryName.h"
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

std::optional<FileIdentity> parseIdentity(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto device = parseWrittenNumber(text.substr(0, colon));
    const auto inode = parseWrittenNumber(text.substr(colon + 1));
    if (!device || !inode)
        return std::nullopt;
    return FileIdentity{*device, *inode};
}

} // namespace

std::string journalText(const std::vector<JournalMove>& moves)
{
    std::string text;
    for (const auto& move : moves) {
        if (move.identity)
            text += "2\t" + std::to_string(move.identity->device) + ":" +
                    std::to_string(move.identity->inode) + "\t" + move.relativePath + "\n";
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
        if (line.size() < 3 || (line[0] != '0' && line[0] != '1' && line[0] != '2') || line[1] != '\t')
            return std::nullopt;
        std::string_view path = line.substr(2);
        std::optional<FileIdentity> identity;
        if (line[0] == '2') {
            const std::size_t tab = path.find('\t');
            if (tab == std::string_view::npos)
                return std::nullopt;
            identity = parseIdentity(path.substr(0, tab));
            if (!identity)
                return std::nullopt;
            path.remove_prefix(tab + 1);
        }
        const ArchiveEntryName name = ArchiveEntryName::check(path);
        if (!name.accepted || name.relativePath != path)
            return std::nullopt;
        moves.push_back({name.relativePath, line[0] != '0', identity});
    }
    return moves;
}

UndoStep undoStep(const JournalMove& move, const MoveTraces& traces)
{
    using Action = UndoStep::Action;
    if (move.identity && traces.sameDisk) {
        // On one disk the staged file is recognised wherever it stands: in
        // the client it was placed, by a swap (the replaced file waits at its
        // source) or by two renames (the replaced file waits aside). Anywhere
        // else the client holds its own file, never replaced or put back
        // already: after a swap was undone, the replaced file stands in the
        // client and its source is gone, as if the file had been placed.
        if (!traces.targetIsStaged)
            return {Action::Nothing, traces.setAside};
        if (traces.sourceStaged)
            return {Action::SwapBack, false};
        return {Action::MoveBack, traces.setAside};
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
