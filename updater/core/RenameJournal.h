// The rename journal of a placement: its moves, its text on disk, and how each move is undone.
//
// Design notes. A patch is placed from a hidden staging folder inside the
// client (same file system): "new/" holds the staged entries at their
// paths, "old/" the client's files set aside, named by the number of the
// move that set them aside, "journal" this file's text.
//
//  1. The journal lists every move of the placement, in order, numbered
//     from 1, and is written whole and flushed (a temporary file renamed
//     over it) before the first move. No move is made without it.
//  2. A move is one of: a folder the client lacks, moved in whole; a file
//     moved in, the file it replaces first set aside as "old/<n>"; a file
//     swapped in one step with the one it replaces, which then waits at
//     the staged file's place in "new/" (the journal keeps the staged
//     file's identity, which tells after a crash which of the two the
//     client holds).
//  3. Before move n its source is in "new/"; once made, it is not, except
//     for a swap, whose source place then holds the replaced file.
//  4. The undo walks the moves newest first and decides each one from what
//     it finds on disk alone (undoStep), so that it is idempotent: run
//     again after it was itself cut short, it finds the moves it undid
//     undone and leaves them.
//  5. One undo serves both ends: a placement that fails now and the
//     start-up cleanup after a crash call the same routine (playBack, in
//     the extraction's Recovery).
//  6. The commit point is the removal of the journal. While it exists the
//     patch is not applied and the next start undoes it; once it is gone
//     the patch is applied, and whatever the staging folder still holds
//     (a replaced file that was in use) is only removed.
//  7. A journal this program did not write (cut, unknown lines, a path the
//     archive checks refuse) is never acted upon, and its folder is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// What tells a file apart from every other file while it exists, whatever
/// name it has: its device and inode numbers.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// One move of the placement (note 2). With `identity`, a file that may be
/// swapped with the one it replaces.
struct JournalMove {
    std::string relativePath; ///< '/'-separated, checked
    bool mayReplace = false;  ///< a file, which may replace one; false for a folder the client lacks
    std::optional<FileIdentity> identity;
    bool operator==(const JournalMove&) const = default;
};

/// One line per move: "1" or "0" (may replace), a tab, the path; a move by
/// swapping is "2", a tab, the staged file's identity ("<device>:<inode>"),
/// a tab, the path. Checked names hold no control characters, so tabs and
/// line ends are free.
std::string journalText(const std::vector<JournalMove>& moves);

/// The moves of a journal's text; nothing for a text this program did not write (note 7).
std::optional<std::vector<JournalMove>> parseJournal(std::string_view text);

/// What the undo finds of one move on disk.
struct MoveTraces {
    bool sourceStaged = false;   ///< something stands at its place in "new/"
    bool targetExists = false;   ///< something stands at its place in the client
    bool targetIsStaged = false; ///< ... and it is the staged file (by identity)
    bool setAside = false;       ///< "old/<n>" exists
    /// The target's folder is on the staging folder's file system, so that
    /// a file placed there was renamed (and kept its identity), not copied.
    bool sameDisk = false;
};

/// How one move is undone.
struct UndoStep {
    enum class Action {
        Nothing,      ///< never made, or undone already
        SwapBack,     ///< rename the replaced file at its source back over the target
        MoveBack,     ///< move what stands at the target back to its source
        RemoveTarget, ///< a folder copied across disks stood in place before its source went
    };
    Action action = Action::Nothing;
    bool restoreAside = false; ///< then move "old/<n>" back to the target
    bool operator==(const UndoStep&) const = default;
};

/// The undo of `move` given what stands on disk (note 4).
UndoStep undoStep(const JournalMove& move, const MoveTraces& traces);

} // namespace kestrova::updater
