#pragma once

// The stand-ins for the patch extractor in tests of the update check: one
// extractor that notes what it is given and does what the test scripts, and
// two things a test can have it do while an archive is applied (watch the
// next patch arrive, or hold the worker until the test lets go).

#include "AtomicFile.h"
#include "UpdateInterfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova::updater::testing {

/// Notes every archive it is given, with its content, in order, and fails or
/// succeeds as scripted. With `passOn` the archive is then really applied by
/// that extractor (only Descomprimir is passed on: this one stages nothing
/// early and cleans nothing up); without it nothing is placed. Safe to read
/// from the test's thread while a worker applies.
class ScriptedExtractor final : public Extractor {
public:
    std::map<std::string, std::string> failures; ///< archive file name -> description
    std::map<std::string, std::string> notices;  ///< archive file name -> notice of a success
    /// Archive file name -> how many times in a row it is kept out by a file
    /// another program holds (nothing placed; applyWith says so).
    std::map<std::string, int> held;
    /// What applyWith says of an archive kept out so.
    std::string heldText = "«Juego.exe» está abierto en «Juego» (proceso 4312): ciérrelo y pulse Reintentar";
    /// Archive file name -> the program files applyWith says it placed.
    std::map<std::string, std::vector<std::string>> programs;
    Extractor* passOn = nullptr; ///< applies what does not fail, when set
    /// Runs while an archive is applied (on the worker, when there is one),
    /// before it fails or is placed.
    std::function<void(const std::string& archiveName)> onApply;
    std::function<void()> onClean;          ///< runs when the check cleans up a killed run
    std::vector<std::string> leftoverLines; ///< what that cleanup reports
    /// Writes aside while patches download into this client folder (and no other).
    bool stagesEarly = false;
    std::filesystem::path earlyStagingFolder;

    bool Descomprimir(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                      std::string& description) override
    {
        const std::string name = archive.filename().string();
        noteApplied(archive, targetFolder);
        if (onApply)
            onApply(name);
        if (const auto it = failures.find(name); it != failures.end()) {
            description = it->second;
            return false;
        }
        if (passOn)
            return passOn->Descomprimir(archive, targetFolder, description);
        if (const auto it = notices.find(name); it != notices.end())
            description = it->second;
        return true;
    }

    bool applyWith(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                   ApplyReport& report, EarlyStaging* early, const PatchExtras& extras) override
    {
        const std::string name = archive.filename().string();
        if (const auto it = held.find(name); it != held.end() && it->second > 0) {
            --it->second;
            noteApplied(archive, targetFolder);
            report.description = heldText;
            report.heldOpen = true;
            return false;
        }
        const bool applied = Extractor::applyWith(archive, targetFolder, report, early, extras);
        if (const auto it = programs.find(name); applied && it != programs.end())
            report.programsPlaced = it->second;
        return applied;
    }

    std::vector<std::string> cleanLeftovers(const std::filesystem::path& targetFolder) override
    {
        cleaned.push_back(targetFolder);
        if (onClean)
            onClean();
        return leftoverLines;
    }

    /// Writing aside while a patch downloads: what each one was told, in order.
    class RecordingEarly final : public EarlyStaging {
    public:
        RecordingEarly(std::string name, ScriptedExtractor& owner) : m_name(std::move(name)), m_owner(owner)
        {
            m_owner.noteEarly("begin " + m_name);
        }
        ~RecordingEarly() override { m_owner.noteEarly("dropped " + m_name); }
        void lengthKnown(std::int64_t totalBytes) override
        {
            m_owner.noteEarly("length " + m_name + " " + std::to_string(totalBytes));
        }
        void bytesArrived(std::int64_t bytes) override { m_lastBytes = bytes; }
        void downloadComplete() override
        {
            m_owner.noteEarly("complete " + m_name + " at " + std::to_string(m_lastBytes));
        }
        const std::string& name() const { return m_name; }

    private:
        std::string m_name;
        ScriptedExtractor& m_owner;
        std::int64_t m_lastBytes = -1;
    };

    std::unique_ptr<EarlyStaging> beginEarlyStaging(const std::filesystem::path& download,
                                                    const std::filesystem::path& targetFolder) override
    {
        if (!stagesEarly || targetFolder != earlyStagingFolder)
            return nullptr;
        return std::make_unique<RecordingEarly>(download.filename().string(), *this);
    }

    bool applyStaged(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                     std::string& description, EarlyStaging& early) override
    {
        noteEarly("apply " + archive.filename().string() + " with " +
                  dynamic_cast<RecordingEarly&>(early).name());
        return Descomprimir(archive, targetFolder, description);
    }

    /// "Parche6.zip=<its bytes>" for each archive given, in order.
    std::vector<std::string> applied() const
    {
        const std::lock_guard lock(m_mutex);
        return m_applied;
    }
    /// The patch numbers of the archives given, in order.
    std::vector<int> appliedPatches() const
    {
        std::vector<int> patches;
        for (const std::string& entry : applied())
            patches.push_back(std::stoi(entry.substr(6, entry.find('.') - 6)));
        return patches;
    }
    void clearApplied()
    {
        const std::lock_guard lock(m_mutex);
        m_applied.clear();
    }
    /// The folder the last archive was applied over.
    std::filesystem::path target() const
    {
        const std::lock_guard lock(m_mutex);
        return m_target;
    }
    /// The thread that applied the last archive.
    std::thread::id thread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_thread;
    }
    std::vector<std::string> earlyEvents() const
    {
        const std::lock_guard lock(m_mutex);
        return m_earlyEvents;
    }

    std::vector<std::filesystem::path> cleaned;

private:
    void noteApplied(const std::filesystem::path& archive, const std::filesystem::path& targetFolder)
    {
        const auto content = kestrova::readWholeFile(archive);
        const std::lock_guard lock(m_mutex);
        m_applied.push_back(archive.filename().string() + "=" + content.value_or("<missing>"));
        m_target = targetFolder;
        m_thread = std::this_thread::get_id();
    }

    void noteEarly(std::string event)
    {
        const std::lock_guard lock(m_mutex);
        m_earlyEvents.push_back(std::move(event));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_applied;
    std::filesystem::path m_target;
    std::thread::id m_thread;
    std::vector<std::string> m_earlyEvents;
};

/// For `ScriptedExtractor::onApply`: while patch N (below `lastPatch`) is
/// applied, waits up to 10 s for `minBytes` of patch N+1 on disk in `init`,
/// and notes whether they came: whether the next patch downloads meanwhile.
class NextPatchWatch {
public:
    NextPatchWatch(std::filesystem::path init, int lastPatch, std::uintmax_t minBytes = 1)
        : m_init(std::move(init)), m_lastPatch(lastPatch), m_minBytes(minBytes)
    {
    }

    void whileApplying(const std::string& archiveName)
    {
        const int patch = std::stoi(archiveName.substr(6));
        if (patch >= m_lastPatch)
            return;
        const std::filesystem::path next = m_init / ("Parche" + std::to_string(patch + 1) + ".zip.part");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            seen = std::filesystem::file_size(next, ec) >= m_minBytes && !ec;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::lock_guard lock(m_mutex);
        m_seen.push_back(seen);
    }

    /// One entry for each patch but the last: whether the next one's bytes came.
    std::vector<bool> seen() const
    {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::filesystem::path m_init;
    int m_lastPatch;
    std::uintmax_t m_minBytes;
    mutable std::mutex m_mutex;
    std::vector<bool> m_seen;
};

/// For `ScriptedExtractor::onApply`: stands for a very large patch, whose
/// files take until the test lets go to be placed. Waits at most 30 s, then
/// fails the test rather than hold the worker for ever.
class ApplyGate {
public:
    void hold()
    {
        m_entered = true;
        std::unique_lock lock(m_mutex);
        if (!m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_release; }))
            ADD_FAILURE() << "waited 30 s for the test to let the patch be placed";
    }

    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

    /// Whether an archive has reached the gate.
    bool entered() const { return m_entered; }

private:
    std::atomic<bool> m_entered{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

} // namespace kestrova::updater::testing
