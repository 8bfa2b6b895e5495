#pragma once

#include <cstdint>
#include <filesystem>

namespace kestrova::updater {

/// An exclusive hold on a lock file inside an extraction's staging folder, for
/// as long as the extraction runs, so that another copy of the program
/// starting meanwhile never takes the folder for a killed run's leftovers.
/// The system lets go when the process ends, however it ends.
class StagingLock {
public:
    StagingLock() = default;
    ~StagingLock();
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    /// Creates `file` when missing and takes the hold without waiting.
    /// False when another process holds it (or it cannot be opened).
    bool acquire(const std::filesystem::path& file);

    /// Lets go (the folder cannot be removed on Windows while it is held).
    void release();

private:
    std::intptr_t m_handle = -1;
};

} // namespace kestrova::updater
