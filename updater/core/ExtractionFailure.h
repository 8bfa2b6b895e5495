// Why a patch could not be applied: a kind, what it concerns and the details, worded in one place.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrova::updater {

/// One failure of the extraction. `subject` is what it concerns, as the
/// player reads it: the archive's file name, an entry's name, a folder or a
/// file of the client. `detail` is what the system or the reading library
/// said, shown after it when there is any; the numbers belong to the kinds
/// that count something.
struct ExtractionFailure {
    enum class Kind {
        // The archive or the client folder as a whole (subject: a path or the archive's name).
        ArchiveMissing,      ///< no file where the archive should be
        TargetMissing,       ///< the client folder does not exist
        NotCompleteZip,      ///< no end record, or the reader cannot open it (detail: the library's)
        DirectoryUnreadable, ///< the central directory cannot be read
        Damaged,             ///< the reader stopped in the middle (detail: the library's)
        EntryCountMismatch,  ///< the end record announces `count` entries, the directory has `other`
        ArchiveUnreadable,   ///< the file cannot be opened for reading (detail: the library's)
        ArchiveChanged,      ///< a second reader met other entries than the first
        NoDiskSpace,         ///< `count` bytes do not fit above the disk's reserve
        // One entry of the archive (subject: its name).
        EntryRefused,         ///< detail: why (a name, a link, a local header ...)
        UnsupportedMethod,    ///< detail: the method's name
        EntryNotWritten,      ///< its staged file cannot be written
        EntryDataDamaged,     ///< detail: the library's
        EntryDataOutOfOrder,  ///< the reader handed its data out of order
        EntryLongerThanSaid,  ///< more data than its header declares
        EntryShorterThanSaid, ///< less data than its header declares
        // The staging folder (subject: a folder).
        StagingNotCreated,    ///< in the client folder (detail: the system's, if any)
        StagingNotPrepared,   ///< its lock or its inner folders (detail: the system's, if any)
        StagingFolderNotMade, ///< a folder inside it (detail: the system's)
        // Placing the staged entries (subject: a path in the client, or the staging folder).
        FileInTheWay,      ///< a file stands where a folder must go
        FolderInTheWay,    ///< a folder stands where a file must go
        JournalNotWritten, ///< the rename journal could not be written
        JournalNotClosed,  ///< ... nor removed once the patch was in (detail: the system's)
        NotReplaced,       ///< the file to replace could not be set aside (detail: the system's)
        NotPlaced,         ///< the staged entry could not be moved in (detail: the system's)
        // A file of the client another program holds open, so that it can be neither set aside
        // nor replaced (subject: its path in the client, as the player reads it). Nothing of the
        // patch stays placed, and the same patch applies once that program lets go of it.
        HeldOpen,      ///< by a program the system does not name
        HeldByProgram, ///< by the program `detail`, process number `count`
    };

    ExtractionFailure() = default;
    ExtractionFailure(Kind kind, std::string subject, std::string detail = {}, std::uint64_t count = 0,
                      std::uint64_t other = 0)
        : kind(kind), subject(std::move(subject)), detail(std::move(detail)), count(count), other(other)
    {
    }

    Kind kind = Kind::Damaged;
    std::string subject;
    std::string detail;
    std::uint64_t count = 0;
    std::uint64_t other = 0;

    /// The Spanish text of the player's message box and the log.
    std::string text() const;

    /// Whether the same patch may apply once the player has acted: a file
    /// held open by another program, which the player can close.
    bool passesOnRetry() const { return kind == Kind::HeldOpen || kind == Kind::HeldByProgram; }

    /// Whether the archive itself is at fault (not a zip, damaged, an entry
    /// this launcher refuses or cannot decode): nothing on the player's
    /// computer would make it apply.
    bool inTheArchive() const
    {
        switch (kind) {
        case Kind::NotCompleteZip:
        case Kind::DirectoryUnreadable:
        case Kind::Damaged:
        case Kind::EntryCountMismatch:
        case Kind::EntryRefused:
        case Kind::UnsupportedMethod:
        case Kind::EntryDataDamaged:
        case Kind::EntryDataOutOfOrder:
        case Kind::EntryLongerThanSaid:
        case Kind::EntryShorterThanSaid:
            return true;
        default:
            return false;
        }
    }
};

/// What could not be put back after a failed placement: each target with
/// the system's reason, and the staging folder that keeps the previous
/// files. Added to the failure's text.
std::string notRestoredText(const std::vector<std::pair<std::string, std::string>>& targets,
                            const std::string& stagingFolder);

/// The note for a replaced file that was in use and takes effect at the next start.
std::string inUseText(const std::string& relativePath);

/// Whether `relativePath` names a program file (.exe, .dll, in any letter
/// case): what an antivirus quarantines.
bool isProgramFile(const std::string& relativePath);

/// The warning for a program file (.exe, .dll) a patch placed that was gone
/// a few seconds later, as an antivirus takes away what it quarantines.
std::string vanishedProgramText(const std::string& relativePath);

/// The log's line for what an interrupted update left in `stagingFolder`
/// that the start-up cleanup left as it found it, and `why`.
std::string leftoverKeptText(const std::string& stagingFolder, const std::string& why);

/// The log's line for an interrupted update the start-up cleanup could not
/// undo whole: what could not be put back (see notRestoredText).
std::string leftoverNotUndoneText(const std::vector<std::pair<std::string, std::string>>& targets,
                                  const std::string& stagingFolder);

/// "«text»", the way names are quoted to the player; a name too long for a
/// message box keeps its start and its end, joined by "…".
std::string quoted(const std::string& text);

/// What the system said, in Spanish for the failures a player meets (a full
/// disk, no permission, a file in use ...); its own words otherwise.
std::string systemReasonText(const std::error_code& error);

} // namespace kestrova::updater
