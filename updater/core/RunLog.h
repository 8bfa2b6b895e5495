#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// "2026-12-15 11:20:03", in the player's local time.
std::string logTimestamp(std::chrono::system_clock::time_point when);

/// The status log kept on disk (INIT\patchwarden.log) for an operator's
/// support to ask for: one line per log line, with its time. It holds this
/// run; the runs before stay beside it as "<name>.1" (the last one) up to
/// "<name>.4", at most kKeptRuns in all. Each run writes at most `limit`
/// bytes, and older runs are dropped while all of them together could pass
/// kTotalLimit.
class RunLog {
public:
    static constexpr std::uintmax_t kDefaultLimit = 128 * 1024;
    /// This run and the ones before it that are kept.
    static constexpr int kKeptRuns = 5;
    /// What the kept runs may take together, this run's limit included.
    static constexpr std::uintmax_t kTotalLimit = 1024 * 1024;

    explicit RunLog(std::filesystem::path file, std::uintmax_t limit = kDefaultLimit);

    /// Starts this run's file, moving the previous run's aside. Returns false
    /// when the file cannot be written, or something other than a plain file
    /// (a link, a FIFO) stands under its name; the program goes on without it.
    bool open();

    /// Appends "<time> <line>" and a CR LF, at once on disk.
    void write(std::string_view line, std::chrono::system_clock::time_point when);

    const std::filesystem::path& file() const { return m_file; }
    /// The file of the run `age` runs back (0: this run's).
    std::filesystem::path runFile(int age) const;

private:
    std::filesystem::path m_file;
    std::uintmax_t m_limit;
    std::uintmax_t m_written = 0;
    bool m_full = false;
    std::ofstream m_out;
};

/// Whether `fileName` is one of the run log's files in INIT ("patchwarden.log",
/// "patchwarden.log.1" ... ".4"), in any letter case: no patch may write them.
bool isRunLogName(std::string_view fileName);

} // namespace kestrova::updater
