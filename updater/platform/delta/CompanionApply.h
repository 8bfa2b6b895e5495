// CompanionApply: a patch's companion archive (differences and whole files) applied to a client folder.
#pragma once

#include "PatchCompanion.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater::delta {

/// How applying a companion went.
struct CompanionApplied {
    /// The archive's manifest; nothing when the archive is no companion
    /// (then `problems` says why and nothing was written).
    std::optional<CompanionManifest> manifest;
    /// One line per file that could not be made, "<path>: <what>", in
    /// Spanish; and one for a damaged archive. Empty when every file of the
    /// manifest was made with its size and SHA-256.
    std::vector<std::string> problems;
    bool ok() const { return manifest && problems.empty(); }
};

/// Reads the companion `archive` of patch `patch` entry by entry and makes
/// each file of its manifest in `clientFolder`: a difference applied to the
/// file there (which must be the one the manifest names: size and SHA-256),
/// a whole file written. Each file is written beside its place, checked
/// against the manifest's size and SHA-256, and only then renamed over the
/// old one; a file that fails leaves the old one as it was. It goes on with
/// the next file after a failure, so that every fault is named.
CompanionApplied applyCompanion(const std::filesystem::path& archive, std::int16_t patch,
                                const std::filesystem::path& clientFolder);

} // namespace kestrova::updater::delta
