// ClientRepair: the recorded files found missing or damaged, fetched again and placed.
#include "ClientRepair.h"

#include "CheckLogLines.h"
#include "DownloadProgress.h"
#include "Utf8Path.h"

namespace kestrova::updater {

namespace {

// For log lines only: the outcome and the staging keep the path as recorded.
std::string shown(const std::string& path)
{
    return utf8FromPath(pathFromUtf8(path).make_preferred());
}

} // namespace

std::string damageSummary(const std::vector<DamagedFile>& damaged, char decimalSeparator)
{
    std::uint64_t bytes = 0;
    for (const DamagedFile& file : damaged)
        bytes += file.recorded.size;
    const std::string count =
        damaged.size() == 1 ? "1 archivo dañado" : std::to_string(damaged.size()) + " archivos dañados";
    return count + "; se descargarán hasta " +
           formatMegabytes(static_cast<double>(bytes) / 1e6, decimalSeparator) + " MB.";
}

// Resets what an earlier run left, groups the files by patch and begins the chain fetchNext,
// fetched, fetchNext, which ends in placeAll and end. If no staging can be had, every file is
// reported unrepaired and `done` is called before this returns.
void ClientRepair::start(const std::string& updateUrl, const std::filesystem::path& folder,
                         const std::vector<DamagedFile>& damaged, Log log,
                         std::function<void(RepairOutcome)> done)
{
    m_updateUrl = updateUrl;
    m_folder = folder;
    m_log = std::move(log);
    m_done = std::move(done);
    m_byPatch.clear();
    m_fetched.clear();
    m_outcome = {};
    for (const DamagedFile& file : damaged)
        m_byPatch[file.recorded.patch].push_back(file.recorded);
    m_staging = m_files.beginRepair(m_folder);
    if (!m_staging) {
        for (const DamagedFile& file : damaged)
            m_outcome.unrepaired.emplace_back(file.recorded.path,
                                              "no se pudo preparar la reparación en el disco");
        return end();
    }
    fetchNext();
}

void ClientRepair::cancel()
{
    if (!running())
        return;
    // Clearing m_done is what makes running() false. fetched() leads on to code that uses
    // m_staging, so no result may arrive once the staging is released here.
    m_fetch.cancel();
    m_done = nullptr;
    m_staging.reset();
}

void ClientRepair::fetchNext()
{
    if (m_byPatch.empty())
        return placeAll();
    const auto first = m_byPatch.begin();
    // Patches are asked for in ascending order, as the map sorts them, one archive at a time. The
    // number is copied because fetched() erases this entry.
    const std::int16_t patch = first->first;
    const std::size_t count = first->second.size();
    m_log("Reparando " + std::string(count == 1 ? "1 archivo" : std::to_string(count) + " archivos") +
              " de la actualización " + std::to_string(patch) + " (" + patchUrlName(patch) + ")...",
          false);
    m_fetch.fetch(m_updateUrl + patchUrlName(patch), first->second, m_staging->folder(), m_folder,
                  [this, patch](RepairFetchResult result) { fetched(patch, result); });
}

void ClientRepair::fetched(std::int16_t patch, const RepairFetchResult& result)
{
    // This erase moves the chain forward: without it fetchNext would ask for the same archive
    // again.
    m_byPatch.erase(patch);
    for (const std::string& note : result.notes)
        m_log(note, false);
    m_outcome.bytesDownloaded += result.bytesDownloaded;
    m_fetched.insert(m_fetched.end(), result.fetched.begin(), result.fetched.end());
    // A file that could not be fetched does not stop the repair; the others are still placed.
    for (const auto& [path, why] : result.missing) {
        m_log("No se pudo reparar " + shown(path) + ": " + why, true);
        m_outcome.unrepaired.emplace_back(path, why);
    }
    fetchNext();
}

void ClientRepair::placeAll()
{
    if (!m_fetched.empty()) {
        std::string description;
        // One call places all fetched files together, so a failure turns each of them into an
        // unrepaired one with the same reason, and `repaired` stays 0.
        if (m_staging->place(m_fetched, description)) {
            m_outcome.repaired = m_fetched.size();
            for (const std::string& path : m_fetched)
                m_log("Reparado: " + shown(path) + ".", false);
        } else {
            m_outcome.placementFailure = description;
            for (const std::string& path : m_fetched)
                m_outcome.unrepaired.emplace_back(path, description);
        }
    }
    end();
}

void ClientRepair::end()
{
    m_staging.reset();
    // m_done is emptied before the call, so running() is already false inside `done`. The outcome
    // is passed by value, so a new start() from there cannot alter it.
    if (auto done = std::exchange(m_done, nullptr))
        done(m_outcome);
}

} // namespace kestrova::updater
