// Undoing a placement from its rename journal: now, when it fails, or at the next start, after a crash.
#pragma once

#include "RenameJournal.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::updater {

/// What could not be put back: each target (as the player reads its path)
/// with the system's reason.
using NotRestored = std::vector<std::pair<std::string, std::string>>;

/// Undoes the `moves` of the staging folder `stagingRoot` over the client
/// folder `clientFolder`, newest first, each as undoStep() decides from what
/// stands on disk. Run again, it changes nothing more. Empty when everything
/// is back; otherwise the staging folder holds previous files and must be kept.
/// A staging folder that holds a link anywhere (one this program never
/// makes) is not played back at all.
NotRestored playBack(const std::filesystem::path& clientFolder, const std::filesystem::path& stagingRoot,
                     const std::vector<JournalMove>& moves);

/// A journal lists one short line per move; one larger than this was not
/// written by this program (a patch of a million files writes a few tens of MB).
inline constexpr std::uintmax_t kLargestJournal = 64u << 20;

/// Finishes what an extraction into `clientFolder` left behind when its
/// process was killed or crashed: each staging folder not held by another
/// copy of the program is played back as its journal says, then removed. A
/// folder that cannot be played back, or whose journal is unreadable, is
/// kept: it may hold the only copy of the client's old files. Returns a line
/// for the log for each folder kept, saying why.
std::vector<std::string> recoverLeftovers(const std::filesystem::path& clientFolder);

} // namespace kestrova::updater
