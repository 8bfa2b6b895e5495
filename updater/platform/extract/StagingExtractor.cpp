#include "StagingExtractor.h"

#include "EarlyStage.h"
#include "EarlyStagingMatch.h"
#include "FileMove.h"
#include "ParallelWrite.h"
#include "Utf8Path.h"
#include "WorkerPool.h"

#include <archive_entry.h>

#include <string_view>
#include <unordered_set>

namespace fs = std::filesystem;

namespace kestrova::updater {

StagingExtractor::StagingExtractor(const fs::path& archive, const fs::path& stagingFolder, EarlyStage* early)
    : m_archive(archive), m_staging(stagingFolder), m_check(archive),
      m_reader(archive_read_new(), archive_read_free), m_folders(stagingFolder), m_early(early)
{
}

fs::path StagingExtractor::stagedPath(const std::string& relativePath) const
{
    return m_staging / kestrova::pathFromUtf8(relativePath);
}

bool StagingExtractor::run(std::vector<PlannedEntry>& plan, ExtractionFailure& failure)
{
    if (!this->plan(plan, failure))
        return false;
    if (m_early)
        return writeWithEarlyFiles(plan, failure);
    return writeInParallel(m_archive, m_files, failure, m_check.entriesReadAlone());
}

bool StagingExtractor::plan(std::vector<PlannedEntry>& plan, ExtractionFailure& failure)
{
    // Only the seekable reader: it starts from the central directory at the
    // archive's end, so a cut or damaged end is refused before anything is
    // written, and local entries the directory does not list are never seen.
    archive_read_support_format_zip_seekable(m_reader.get());
    if (!m_check.readDirectory(failure))
        return false;
    if (!m_source.open(m_archive) || m_source.attach(m_reader.get()) != ARCHIVE_OK) {
        const char* text = archive_error_string(m_reader.get());
        failure = {ExtractionFailure::Kind::NotCompleteZip, m_check.archiveName(), text ? text : ""};
        return false;
    }
    // The local headers are read beside the first pass, which writes nothing
    // but folders; no file is written before both are done, and what the
    // headers say wrong is what is reported.
    ExtractionFailure headersProblem;
    bool headersFine = false;
    const std::uint64_t written = m_early ? m_early->bytesWritten() : 0;
    WorkerPool::Task headerCheck = WorkerPool::shared().start(
        [&] { headersFine = m_check.checkEntries(m_staging, written, headersProblem); });
    // When the early staging took the whole archive, its entries are the
    // plan once they match the directory one for one.
    const bool early = takesTheWholeArchive(plan);
    const bool passed = early || planFromDirectory(plan) || firstPass(plan, failure);
    headerCheck.join();
    if (!headersFine) {
        failure = headersProblem;
        return false;
    }
    if (early) {
        m_keptFiles = m_early->files().size();
        m_earlyIsThePlan = true;
    }
    return passed;
}

// The early staging's entries as the plan, with nothing left to write, when
// it ended by itself at the archive's directory and took every entry it lists.
bool StagingExtractor::takesTheWholeArchive(std::vector<PlannedEntry>& plan)
{
    if (!m_early || !m_early->endedByItself())
        return false;
    m_early->join();
    if (m_early->stopReason() != EarlyStage::StopReason::ReachedDirectory ||
        !updater::takesTheWholeArchive(m_check.listed(), m_early->entries()))
        return false;
    for (const StreamedEntry& entry : m_early->entries())
        if (!entry.planned.relativePath.empty())
            plan.push_back(entry.planned);
    return true;
}

// The plan and the files to write straight from the directory, when it lists
// every entry plainly. The workers then read the entries' data and dates with
// the reader as always. Anything else (and whatever is to be refused, which
// the reader then words) is left to firstPass(), with nothing done here.
bool StagingExtractor::planFromDirectory(std::vector<PlannedEntry>& plan)
{
    std::optional<ExtractionPlan> fromDirectory = ExtractionPlan::fromDirectory(m_check.listed());
    if (!fromDirectory)
        return false;
    // Every folder exists before the workers start: they only write files.
    ExtractionFailure ignored;
    for (const PlannedEntry& entry : fromDirectory->entries) {
        const fs::path path = stagedPath(entry.relativePath);
        if (!m_folders.ensure(entry.isFolder ? path : path.parent_path(), ignored))
            return false;
    }
    for (PlannedFile& file : fromDirectory->files) {
        StagedFile staged;
        static_cast<PlannedFile&>(staged) = std::move(file);
        staged.file = stagedPath(staged.relativePath);
        m_files.push_back(std::move(staged));
    }
    plan.insert(plan.end(), fromDirectory->entries.begin(), fromDirectory->entries.end());
    return true;
}

// Reads the headers the directory lists, in its order; the plan and the files
// to write in m_files. False with the first refusal.
bool StagingExtractor::firstPass(std::vector<PlannedEntry>& plan, ExtractionFailure& failure)
{
    using Kind = ExtractionFailure::Kind;
    m_files.clear();
    NameTable names;
    std::uint64_t entriesRead = 0;
    const auto libraryText = [this] {
        const char* text = archive_error_string(m_reader.get());
        return std::string(text ? text : "");
    };
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(m_reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (!headerReadAsSuch(status, entry)) {
            failure = {entriesRead == 0 ? Kind::NotCompleteZip : Kind::Damaged, m_check.archiveName(),
                       libraryText()};
            return false;
        }
        ++entriesRead;
        PlannedEntry planned;
        std::string refusal;
        const std::optional<std::string> name = m_check.nameOf(entriesRead - 1);
        if (!admitEntry(entry, name, planned, refusal) || !names.add(planned, refusal)) {
            failure = {Kind::EntryRefused, printableName(name ? *name : "?"), refusal};
            return false;
        }
        if (planned.relativePath.empty())
            continue; // "./": the target folder itself, which exists
        const fs::path path = stagedPath(planned.relativePath);
        // Every folder exists before the workers start: they only write files.
        if (!m_folders.ensure(planned.isFolder ? path : path.parent_path(), failure))
            return false;
        if (!planned.isFolder)
            m_files.push_back(stagedFileOf(entry, entriesRead - 1, planned, path));
        plan.push_back(std::move(planned));
    }
    if (archive_read_close(m_reader.get()) != ARCHIVE_OK) {
        failure = {Kind::Damaged, m_check.archiveName(), libraryText()};
        return false;
    }
    // The reader walks the directory it found; an end record that counts
    // otherwise means part of the archive is missing or damaged.
    if (m_check.end().entryCount != entriesRead) {
        failure = {
            Kind::EntryCountMismatch, m_check.archiveName(), {}, m_check.end().entryCount, entriesRead};
        return false;
    }
    return true;
}

bool StagingExtractor::writeWithEarlyFiles(const std::vector<PlannedEntry>& plan, ExtractionFailure& failure)
{
    if (m_earlyIsThePlan)
        return true;
    std::optional<StagedFile> pending = takeEarlyFiles();
    if (!writeInParallel(m_archive, m_files, failure, m_check.entriesReadAlone()))
        return false;
    // The entry it was writing, once it is done with it.
    m_early->join();
    if (pending && !confirmsEarlyFile(m_early->files(), *pending, m_check.listed())) {
        if (!writeInParallel(m_archive, {*pending}, failure, m_check.entriesReadAlone()))
            return false;
    } else if (pending) {
        ++m_keptFiles;
    }
    removeUnconfirmed(plan);
    return true;
}

// Asks the early staging to end after the entry it is on (it went on while
// the archive was read, and is seldom more than a few files behind once the
// download is complete) and takes out of m_files those it confirmably wrote,
// and the one it is writing, which is returned: the workers write the others
// meanwhile.
std::optional<StagedFile> StagingExtractor::takeEarlyFiles()
{
    const EarlyStage::Progress progress = m_early->finishEntry();
    std::optional<StagedFile> pending;
    std::erase_if(m_files, [&](const StagedFile& file) {
        if (progress.writing == file.relativePath) {
            pending = file;
            return true;
        }
        const bool confirmed = confirmsEarlyFile(progress.files, file, m_check.listed());
        m_keptFiles += confirmed ? 1 : 0;
        return confirmed;
    });
    return pending;
}

// Once the early staging has ended: what it wrote that the plan does not hold
// goes (a file of an entry the directory does not list, a folder no planned
// entry needs, a file it was writing when stopped): anything left would be
// placed with the folder that holds it. Planned files it did not confirm were
// written again by the workers.
void StagingExtractor::removeUnconfirmed(const std::vector<PlannedEntry>& plan) const
{
    std::unordered_set<std::string_view> planned;
    for (const PlannedEntry& entry : plan)
        if (!entry.isFolder)
            planned.insert(entry.relativePath);
    std::error_code ignored;
    for (const auto& [path, written] : m_early->files())
        if (!planned.contains(path))
            fs::remove(stagedPath(path), ignored);
    if (const auto& unfinished = m_early->unfinished(); unfinished && !planned.contains(*unfinished))
        fs::remove(stagedPath(*unfinished), ignored);
    for (const fs::path& folder : m_early->folders())
        if (!m_folders.created().contains(folder))
            removeEntirely(folder);
}

} // namespace kestrova::updater
