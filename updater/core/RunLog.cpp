#include "RunLog.h"

#include <ctime>
#include <system_error>

namespace kestrova::updater {

namespace fs = std::filesystem;

std::string logTimestamp(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // Only the user-interface thread writes the log.
    const std::tm* local = std::localtime(&seconds);
    char text[32] = {};
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0)
        return "0000-00-00 00:00:00";
    return text;
}

RunLog::RunLog(fs::path file, std::uintmax_t limit) : m_file(std::move(file)), m_limit(limit) {}

fs::path RunLog::runFile(int age) const
{
    fs::path file = m_file;
    if (age > 0)
        file += "." + std::to_string(age);
    return file;
}

bool RunLog::open()
{
    std::error_code ec;
    // Each run moves one place back; the oldest goes. Only plain files are
    // moved: whatever else stands under a name is left where it is.
    fs::remove(runFile(kKeptRuns - 1), ec);
    for (int age = kKeptRuns - 2; age >= 0; --age) {
        if (fs::is_regular_file(fs::symlink_status(runFile(age), ec)))
            fs::rename(runFile(age), runFile(age + 1), ec);
    }
    // Older runs go while the kept ones and this run could pass the total.
    std::uintmax_t kept = m_limit;
    for (int age = 1; age < kKeptRuns; ++age) {
        const fs::path older = runFile(age);
        if (!fs::is_regular_file(fs::symlink_status(older, ec)))
            continue;
        const std::uintmax_t size = fs::file_size(older, ec);
        if (ec || kept + size > kTotalLimit) {
            for (int gone = age; gone < kKeptRuns; ++gone)
                if (fs::is_regular_file(fs::symlink_status(runFile(gone), ec)))
                    fs::remove(runFile(gone), ec);
            break;
        }
        kept += size;
    }
    // Whatever else stands under the name (a link, a FIFO, a folder) is not
    // the program's: a link would have it write elsewhere, a FIFO would hold
    // the window back. The run then goes without its log.
    const fs::file_status status = fs::symlink_status(m_file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return false;
    m_out.open(m_file, std::ios::binary | std::ios::trunc);
    m_written = 0;
    m_full = false;
    return m_out.is_open();
}

void RunLog::write(std::string_view line, std::chrono::system_clock::time_point when)
{
    if (!m_out.is_open() || m_full)
        return;
    std::string text = logTimestamp(when);
    text += ' ';
    text += line;
    text += "\r\n";
    if (m_written + text.size() > m_limit) {
        // A runaway run (a loop of failures) must not fill the player's disk.
        m_full = true;
        text = logTimestamp(when) + " (registro recortado)\r\n";
    }
    m_out << text;
    m_out.flush();
    m_written += text.size();
}

bool isRunLogName(std::string_view fileName)
{
    std::string folded(fileName);
    for (char& c : folded)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::string_view name = folded;
    constexpr std::string_view base = "patchwarden.log";
    if (!name.starts_with(base))
        return false;
    const std::string_view rest = name.substr(base.size());
    return rest.empty() || (rest.size() == 2 && rest[0] == '.' && rest[1] >= '1' &&
                            rest[1] < static_cast<char>('0' + RunLog::kKeptRuns));
}

} // namespace kestrova::updater
