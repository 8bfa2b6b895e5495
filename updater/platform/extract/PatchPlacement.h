// Placing a staged patch with the program's own files: the last step every way of applying a patch shares.
#pragma once

#include "ExtractionPlan.h"
#include "StagingFolder.h"
#include "UpdateInterfaces.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater {

/// The client folder as every staging folder's parent names it: absolute,
/// without a trailing separator (walking up from an entry stops at it).
/// Nothing when it is no folder.
std::optional<std::filesystem::path> clientRoot(const std::filesystem::path& targetFolder);

/// Stages `extras` beside the patch's entries (`plan`, written under
/// `staging`): the file record with every file of the plan hashed, the
/// program's own files. Then places all of it over `root` under one
/// journal, all or nothing. False with `report` saying why (the client then
/// as it was); on success `report` names the files in use that take effect
/// at the next start and the program files placed. The file record takes
/// the digests of `knownDigests` (path -> SHA-256, taken as the files were
/// written) without reading those files again.
bool placePatch(const std::filesystem::path& root, StagingFolder& staging, std::vector<PlannedEntry>& plan,
                const PatchExtras& extras, ApplyReport& report,
                const std::map<std::string, std::string>& knownDigests = {});

} // namespace kestrova::updater
