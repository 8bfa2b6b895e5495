// Staging the file record with a patch: every file it places, hashed.
#pragma once

#include "ExtractionFailure.h"
#include "ExtractionPlan.h"
#include "FileRecord.h"
#include "StagingFolder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrova::updater {

/// Writes into `staging` the client's file record (read from `root`; a
/// missing or damaged one starts anew) with every file of `plan` recorded as
/// staged there (its size, time and SHA-256) as written by patch `patch`, and
/// adds the record to `plan`, to be placed with the patch's files. The
/// files are read back on the pool's threads: what is recorded is what
/// stands in staging, whichever way it was written; except a file in
/// `knownDigests` (path -> SHA-256), whose digest was taken as it was
/// written and checked already.
bool stageFileRecord(const std::filesystem::path& root, const StagingFolder& staging,
                     std::vector<PlannedEntry>& plan, std::int16_t patch, ExtractionFailure& failure,
                     const std::map<std::string, std::string>& knownDigests = {});

/// Writes `record` into `staging` and adds it to `plan`.
bool stageRecordText(const FileRecord& record, const StagingFolder& staging, std::vector<PlannedEntry>& plan,
                     ExtractionFailure& failure);

} // namespace kestrova::updater
