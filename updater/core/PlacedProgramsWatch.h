// PlacedProgramsWatch: the program files a check placed, looked for again a few seconds later.
#pragma once

// An antivirus takes away a program it distrusts moments after it is
// written; the player would only find out when the game fails to start.
// The check collects the program files (.exe, .dll) its patches placed and,
// a few seconds after it ended, looks whether they are still there.

#include "UpdateInterfaces.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::updater {

/// Of `placed` (paths relative to `folder`, UTF-8), the warning line of each
/// one the system says is not there. A file it cannot look at (no
/// permission) is not known to be gone.
std::vector<std::string> vanishedPrograms(const std::filesystem::path& folder,
                                          const std::vector<std::string>& placed);

class PlacedProgramsWatch {
public:
    static std::chrono::milliseconds defaultWait() { return std::chrono::seconds(5); }

    PlacedProgramsWatch() = default;
    ~PlacedProgramsWatch() { cancel(); }
    PlacedProgramsWatch(const PlacedProgramsWatch&) = delete;
    PlacedProgramsWatch& operator=(const PlacedProgramsWatch&) = delete;

    /// Without a delay nothing is looked at. The delay must outlive the watch.
    void set(Delay* delay, std::chrono::milliseconds wait)
    {
        m_delay = delay;
        m_wait = wait;
    }

    /// A new check: what an earlier one placed is no longer looked for.
    void restart()
    {
        cancel();
        m_placed.clear();
    }

    /// Program files a patch placed (relative to the client folder).
    void add(const std::vector<std::string>& placed);

    /// The check ended: once the wait has passed, `gone` gets the warning
    /// line of every program file collected that is gone from `folder`
    /// (only when one is).
    void arm(const std::filesystem::path& folder, std::function<void(const std::vector<std::string>&)> gone);

private:
    void cancel()
    {
        if (m_delay)
            m_delay->cancel();
    }

    Delay* m_delay = nullptr;
    std::chrono::milliseconds m_wait{0};
    std::vector<std::string> m_placed; ///< by this check's patches
};

} // namespace kestrova::updater
