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
//     renamed over the one it replaces in one step, that one first given
//     "old/<n>" as a second name (a hard link), so that it ends where a
//     set-aside file would; a file swapped in one step with the one it
//     replaces, which then waits at the staged file's place in "new/". Each
//     names the staged entry's identity where the file system keeps
//     identities across a rename; the two ways in one step are taken only
//     with it. The journal does not say which way a move went: the undo
//     reads it from the disk, and a journal of an earlier version reads
//     the same.
//  3. Before move n its source is in "new/"; once made, it is not, except
//     for a swap, whose source place then holds the replaced file. A move
//     cut between the second name and the rename leaves "old/<n>" beside a
//     client file that is still the old one: the set-aside file goes back
//     only into an empty place (note 5), so it stays, and the staging
//     folder's removal takes the second name away.
//  4. The undo walks the moves newest first and decides each one from what
//     it finds on disk alone (undoStep), so that it is idempotent: run
//     again after it was itself cut short, it finds the moves it undid
//     undone and leaves them.
//  5. The undo takes out of the client only what it can prove this
//     placement put there: the staged entry by its identity, or, where the
//     target is on another disk, the copy made there, whose identity is
//     recorded as "copies/<n>" before the copy is renamed into place (until
//     then it stands beside the target under a name no archive may write).
//     A set-aside file goes back only into an empty place. So a journal
//     played back late (its folder kept once, the patch applied again
//     since) changes nothing that a later placement made.
//  6. One undo serves both ends: a placement that fails now and the
//     start-up cleanup after a crash call the same routine (playBack, in
//     the extraction's Recovery).
//  7. The commit point is the removal of the journal. While it exists the
//     patch is not applied and the next start undoes it; once it is gone
//     the patch is applied, and whatever the staging folder still holds
//     (a replaced file that was in use) is only removed.
//  8. A journal this program did not write (cut, unknown lines, a path the
//     archive checks refuse, but for the version record, which the program
//     places itself with every patch) is never acted upon, and its folder is kept.
//     Nor is a staging folder holding a link or an entry another account
//     owns: only this account's program writes there.
//  9. Moves without an identity (a file system that changes identities on
//     a rename, journals of earlier versions) are undone by the order of
//     note 3 alone: a move whose source is gone was made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// What tells a file apart from every other file, whatever name it has: its
/// device and inode numbers, and when it was created (nanoseconds; 0 where
/// the system does not say), which tells it from a later file given the
/// inode number of a removed one. On Windows, which gives no creation time
/// that a rename keeps, the third number is instead the upper half of a
/// file number that takes 128 bits (ReFS), and 0 elsewhere.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t birth = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// One move of the placement (note 2).
struct JournalMove {
    std::string relativePath; ///< '/'-separated, checked
    bool mayReplace = false;  ///< a file, which may replace one; false for a folder the client lacks
    std::optional<FileIdentity> identity; ///< the staged entry's (note 5)
    bool operator==(const JournalMove&) const = default;
};

/// One line per move: "1" or "0" (a file, or a folder), a tab, the path;
/// with an identity "2" or "3" instead, a tab, the identity
/// ("<device>:<inode>"), a tab, the path. Checked names hold no control
/// characters, so tabs and line ends are free.
std::string journalText(const std::vector<JournalMove>& moves);

/// The moves of a journal's text; nothing for a text this program did not write (note 8).
std::optional<std::vector<JournalMove>> parseJournal(std::string_view text);

/// An identity as the journal and the copy records write it:
/// "<device>:<inode>", then ":<birth>" where it is known.
std::string identityText(const FileIdentity& identity);
/// The identity of identityText's text; nothing for any other text.
std::optional<FileIdentity> parseIdentity(std::string_view text);

/// What the undo finds of one move on disk.
struct MoveTraces {
    bool sourceStaged = false;   ///< something stands at its place in "new/"
    bool targetExists = false;   ///< something stands at its place in the client
    bool targetIsStaged = false; ///< ... and it is the staged entry (by identity)
    bool targetIsCopy = false;   ///< ... and it is the recorded copy of it made on another disk
    bool setAside = false;       ///< "old/<n>" exists
};

/// How one move is undone.
struct UndoStep {
    enum class Action {
        Nothing,      ///< never made, or undone already
        SwapBack,     ///< rename the replaced file at its source back over the target
        MoveBack,     ///< move what stands at the target back to its source
        RemoveTarget, ///< remove what stands at the target: a copy of the staged entry
    };
    Action action = Action::Nothing;
    bool restoreAside = false; ///< then move "old/<n>" back to the target
    bool operator==(const UndoStep&) const = default;
};

/// The undo of `move` given what stands on disk (notes 4, 5 and 9).
UndoStep undoStep(const JournalMove& move, const MoveTraces& traces);

} // namespace kestrova::updater
