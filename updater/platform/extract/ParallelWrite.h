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
///
/// With `fromOwnHeaders` every file has its local header's offset and the
/// archive's entries each read alone (ArchiveCheck::entriesReadAlone()): a
/// worker then starts reading at each file's own header instead of walking
/// every header before it.
bool writeInParallel(const std::filesystem::path& archive, const std::vector<StagedFile>& files,
                     ExtractionFailure& failure, bool fromOwnHeaders = false);

} // namespace kestrova::updater
