// Placing a staged patch over the client, journalled so that it can always be undone.
#pragma once

#include "ExtractionFailure.h"
#include "ExtractionPlan.h"
#include "RenameJournal.h"
#include "StagingFolder.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater {

/// Moves the staged entries over the client. A folder the client lacks moves
/// over whole, with all it holds; a file into an existing folder moves alone,
/// put in one step where the system can (swapped with the file it replaces,
/// or renamed over it once that file has a second name in the staging
/// folder), otherwise that file first set aside. Each step is a rename, or a copy
/// where the target is on another disk. The moves are journalled first, with
/// the identities that prove what was placed (RenameJournal), so a failing
/// step is undone now, and a killed process at the next start, by the same
/// playBack.
class Placement {
public:
    Placement(const std::filesystem::path& clientFolder, StagingFolder& staging)
        : m_client(clientFolder), m_staging(staging)
    {
    }

    /// Refuses a plan that cannot stand in the client before touching
    /// anything, then makes every move. False with the failure; undo() then
    /// puts back what was done.
    bool place(const std::vector<PlannedEntry>& plan, ExtractionFailure& failure);

    /// The commit point: removes the journal, after which the patch counts
    /// as applied. False with the failure (the patch is then undone).
    bool commit(ExtractionFailure& failure);

    /// Undoes what place() did, adding to `text` what could not be put back;
    /// the staging folder is then kept, holding the previous files.
    void undo(std::string& text);

    /// After commit(): removes the files the patch replaced. A file the
    /// system keeps while it is in use (a running program, a loaded library:
    /// Windows lets them be renamed but not deleted) stays in the staging
    /// folder, which the next start removes; the client's paths of those
    /// are returned.
    std::vector<std::string> discardReplaced();

    /// For tests: called after each move with its number (from 1).
    static void setAfterMoveObserver(std::function<void(std::size_t)> observer);

    /// For tests: whether a file that replaces another may be swapped with
    /// it (true by default). Without, a Linux placement goes as on Windows,
    /// and tests reach that way's undo on any system.
    static void setSwapAllowed(bool allowed);

private:
    enum class Kind { Missing, Folder, Other };

    Kind kindOf(const std::string& folder);
    bool checkTarget(const std::vector<PlannedEntry>& plan, ExtractionFailure& failure);
    std::vector<JournalMove> planMoves(const std::vector<PlannedEntry>& plan);
    bool provable(const std::string& relativePath);
    bool provableIn(const std::filesystem::path& folder);
    bool makeMove(const JournalMove& move, std::size_t number, ExtractionFailure& failure);
    ExtractionFailure moveFailure(ExtractionFailure::Kind kind, const JournalMove& move,
                                  const std::filesystem::path& target, const std::error_code& error) const;
    bool recordCopy(std::size_t number, const std::filesystem::path& copy);

    const std::filesystem::path& m_client;
    StagingFolder& m_staging;
    std::map<std::string, Kind> m_kinds;
    /// Of each disk (by device) that a target folder is on, whether an entry
    /// placed there keeps an identity the undo can prove it by.
    std::map<std::uint64_t, bool> m_provableDisks;
    std::map<std::string, bool> m_provableFolders; ///< the same by target folder, as asked
    std::vector<JournalMove> m_journalled;         // once the journal is written
    /// Of each move made, where the file it replaced waits, if it replaced one.
    std::vector<std::optional<std::filesystem::path>> m_replaced;
};

} // namespace kestrova::updater
