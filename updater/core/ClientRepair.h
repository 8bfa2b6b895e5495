// ClientRepair: the recorded files found missing or damaged, fetched again and placed.
#pragma once

// Each damaged file is fetched out of the patch archive that last wrote it
// (the record knows which), the files of one archive together, and checked
// against the SHA-256 the record gives: that digest came from an archive
// that was checked when it was applied, so a server that now sends other
// bytes cannot slip them in. Every file repaired is placed at once, all or
// nothing, once all archives have been asked.

#include "FileRecord.h"
#include "RepairInterfaces.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::updater {

/// How a repair ended.
struct RepairOutcome {
    std::size_t repaired = 0; ///< files placed again
    /// Files left as they were, and why (Spanish).
    std::vector<std::pair<std::string, std::string>> unrepaired;
    std::int64_t bytesDownloaded = 0;
    /// Why nothing was placed, when the placement itself failed.
    std::string placementFailure;
};

/// "3 archivos dañados; se descargarán hasta 41,2 MB.": what a full check
/// found, counting each file's whole size (the archive may hold it smaller).
std::string damageSummary(const std::vector<DamagedFile>& damaged, char decimalSeparator);

class ClientRepair {
public:
    using Log = std::function<void(const std::string& line, bool problem)>;

    ClientRepair(RepairFetch& fetch, ClientFiles& files) : m_fetch(fetch), m_files(files) {}

    /// Repairs `damaged` in `folder` from the archives under `updateUrl`
    /// (ends with "/"), telling `log` what it does; `done` gets the outcome.
    void start(const std::string& updateUrl, const std::filesystem::path& folder,
               const std::vector<DamagedFile>& damaged, Log log, std::function<void(RepairOutcome)> done);

    bool running() const { return m_done != nullptr; }

    /// Stops a repair that runs: nothing is placed, `done` is not called.
    void cancel();

private:
    void fetchNext();
    void fetched(std::int16_t patch, const RepairFetchResult& result);
    void placeAll();
    void end();

    RepairFetch& m_fetch;
    ClientFiles& m_files;
    std::string m_updateUrl;
    std::filesystem::path m_folder;
    Log m_log;
    std::function<void(RepairOutcome)> m_done;
    std::map<std::int16_t, std::vector<RecordedFile>> m_byPatch; ///< still to fetch
    std::unique_ptr<RepairStaging> m_staging;
    std::vector<std::string> m_fetched;
    RepairOutcome m_outcome;
};

} // namespace kestrova::updater
