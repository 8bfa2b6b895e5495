// CompanionApply: a patch's companion archive (differences and whole files) applied to a client folder.
#pragma once

#include "CompanionApplier.h"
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
    /// One line per fault, in Spanish: "<path>: <what>" for a file that does
    /// not match the manifest or could not be made, or what is wrong with the
    /// archive or the placement. Empty when the patch is in place.
    std::vector<std::string> problems;
    /// The placement's own report: the files in use that take effect at the
    /// next start, the program files placed.
    ApplyReport placed;
    bool ok() const { return manifest && problems.empty(); }
};

/// Applies the companion `archive` of patch `patch` over `clientFolder`,
/// which must hold version `patch` - 1, all or nothing:
///  1. its manifest (the first entry) must be of `patch`;
///  2. every file a difference applies to must have the manifest's size and
///     SHA-256: taken from the file record where it vouches for the file on
///     disk (same size and time), otherwise read, with `progress` told of
///     the bytes (and stopping it when it says so). Nothing is written
///     unless all of them match;
///  3. each file of the manifest is made in a staging folder (a difference
///     applied as a stream, a whole file written) and checked against the
///     manifest's size and SHA-256; it goes on after a fault so that every
///     one is named;
///  4. only when every file was made are they placed, with `extras` (the
///     version and file records), under one journal.
/// On any fault the client is as it was.
CompanionApplied applyCompanion(const std::filesystem::path& archive, std::int16_t patch,
                                const std::filesystem::path& clientFolder, const PatchExtras& extras = {},
                                const CheckProgress& progress = {});

/// The launcher's CompanionApplier: applyCompanion, its first fault as the description.
class CompanionExtractor final : public CompanionApplier {
public:
    bool apply(const std::filesystem::path& companion, std::int16_t patch,
               const std::filesystem::path& targetFolder, ApplyReport& report, const PatchExtras& extras,
               const CheckProgress& progress) override;
};

} // namespace kestrova::updater::delta
