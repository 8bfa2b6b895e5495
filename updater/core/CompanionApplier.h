// CompanionApplier: the outside facility that applies a patch's companion archive of differences.
#pragma once

#include "RepairInterfaces.h"
#include "UpdateInterfaces.h"

#include <cstdint>
#include <filesystem>

namespace kestrova::updater {

/// Applies patch N's companion (PatchCompanion.h) over a client at version
/// N-1, all or nothing, as an Extractor applies a full archive.
class CompanionApplier {
public:
    virtual ~CompanionApplier() = default;

    /// Checks that every file a difference of `companion` applies to stands
    /// in `targetFolder` with the size and SHA-256 the manifest gives, makes
    /// each file of the manifest in a staging folder and checks it against
    /// its own, then places them with `extras` under one journal. Runs on the
    /// caller's thread (a worker's). `progress` is told of the bytes of the
    /// client's files read to check them and may stop the work.
    ///
    /// False with `report.description` (Spanish, what did not match or
    /// failed) when anything is off: the client is then as it was, and the
    /// full archive is the way to go.
    virtual bool apply(const std::filesystem::path& companion, std::int16_t patch,
                       const std::filesystem::path& targetFolder, ApplyReport& report,
                       const PatchExtras& extras, const CheckProgress& progress) = 0;
};

} // namespace kestrova::updater
