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

bool RunLog::open()
{
    std::error_code ec;
    fs::path previous = m_file;
    previous += ".1";
    if (fs::is_regular_file(m_file, ec))
        fs::rename(m_file, previous, ec);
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

} // namespace kestrova::updater
