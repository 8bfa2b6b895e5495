// Reading a complete archive into a staging folder: the checks, the plan, the data.
#pragma once

#include "ArchiveCheck.h"
#include "ArchiveSource.h"
#include "EntryWriter.h"
#include "ExtractionFailure.h"
#include "ExtractionPlan.h"

#include <archive.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::updater {

class EarlyStage;

/// Reads the archive and writes each entry under the staging folder's
/// "new". Nothing reaches the staging folder's files before the whole
/// archive is checked (ArchiveCheck) and planned; then the workers write the
/// files (ParallelWrite).
class StagingExtractor {
public:
    /// With `early`, a file it wrote whole is kept when the directory lists
    /// it with the same size and CRC-32; the rest of what it wrote goes.
    StagingExtractor(const std::filesystem::path& archive, const std::filesystem::path& stagingFolder,
                     EarlyStage* early);

    /// The plan of what to place, every file of it written; or false with the failure.
    bool run(std::vector<PlannedEntry>& plan, ExtractionFailure& failure);

    /// Files of the early staging used as they were.
    std::size_t keptFiles() const { return m_keptFiles; }

private:
    bool plan(std::vector<PlannedEntry>& plan, ExtractionFailure& failure);
    bool planFromDirectory(std::vector<PlannedEntry>& plan);
    bool firstPass(std::vector<PlannedEntry>& plan, ExtractionFailure& failure);
    bool takesTheWholeArchive(std::vector<PlannedEntry>& plan);
    bool writeWithEarlyFiles(const std::vector<PlannedEntry>& plan, ExtractionFailure& failure);
    std::optional<StagedFile> takeEarlyFiles();
    void removeUnconfirmed(const std::vector<PlannedEntry>& plan) const;
    std::filesystem::path stagedPath(const std::string& relativePath) const;

    const std::filesystem::path& m_archive;
    const std::filesystem::path m_staging;
    ArchiveCheck m_check;
    CompleteArchive m_source; // before the reader: it outlives it
    std::unique_ptr<archive, decltype(&archive_read_free)> m_reader;
    FolderMaker m_folders;
    EarlyStage* m_early;
    std::vector<StagedFile> m_files; // what the workers write
    std::size_t m_keptFiles = 0;
    bool m_earlyIsThePlan = false; // every entry taken as the early staging wrote it
};

} // namespace kestrova::updater
