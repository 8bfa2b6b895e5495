// The data of an archive's files, written by several workers at once.
#pragma once

#include "EntryWriter.h"
#include "ExtractionFailure.h"

#include <filesystem>
#include <vector>

namespace kestrova::updater {

/// Writes the data of `files` (in the archive's order, each with its index
/// there) from the complete `archive`, by as many workers as the machine has
/// cores (up to four), each with its own reader. False with the failure of
/// the first file in the archive's order that failed: files before a failure
/// are still finished, so the failure reported is always the same.
bool writeInParallel(const std::filesystem::path& archive, const std::vector<StagedFile>& files,
                     ExtractionFailure& failure);

} // namespace kestrova::updater
