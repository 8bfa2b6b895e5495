// VersionPlan: what the server's version and the client's ask of an update check.
#pragma once

// Decided once both versions are known, before anything else is fetched:
// the patches that lie between them, or why the check cannot go on.

#include "CheckOutcome.h"
#include "VersionFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrova::updater {

/// R - L in 16 bits, or nothing when the difference does not fit.
std::optional<std::int16_t> versionDifference(std::int16_t remote, std::int16_t local);

/// The versions agree to go on: patches local + 1 .. remote are fetched
/// when `difference` is positive; otherwise the server's version is
/// recorded as it is.
struct VersionPlan {
    std::int16_t local = 0;
    std::int16_t remote = 0;
    std::int16_t difference = 0; ///< remote - local
};

/// Why the check cannot go on with the versions it has.
struct VersionRefusal {
    CheckOutcome outcome = CheckOutcome::BadServerVersion;
    std::string line;   ///< the red line of the log
    std::string reason; ///< the line that says why, when there is more to say
};

/// The server's VEREXE.txt (`serverText`) against the client's version
/// file. With `signedUpdates` the client never goes back to an older
/// version.
std::variant<VersionPlan, VersionRefusal> planVersions(std::string_view serverText, const VersionRead& local,
                                                       bool signedUpdates);

} // namespace kestrova::updater
