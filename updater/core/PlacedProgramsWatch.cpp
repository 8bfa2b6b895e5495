// PlacedProgramsWatch: the program files a check placed, looked for again a few seconds later.
#include "PlacedProgramsWatch.h"

#include "ExtractionFailure.h"
#include "Utf8Path.h"

#include <system_error>
#include <utility>

namespace kestrova::updater {

namespace fs = std::filesystem;

// Reports placed program files that are gone after a wait: add() gathers them across patches,
// arm() hands the list to the delay, and the delayed callback runs vanishedPrograms().
// symlink_status() does not follow links, so a link whose target is missing still counts as
// present.
std::vector<std::string> vanishedPrograms(const fs::path& folder, const std::vector<std::string>& placed)
{
    std::vector<std::string> lines;
    for (const std::string& file : placed) {
        std::error_code error;
        if (fs::symlink_status(folder / pathFromUtf8(file), error).type() == fs::file_type::not_found)
            lines.push_back(vanishedProgramText(utf8FromPath(pathFromUtf8(file).make_preferred())));
    }
    return lines;
}

void PlacedProgramsWatch::add(const std::vector<std::string>& placed)
{
    m_placed.insert(m_placed.end(), placed.begin(), placed.end());
}

void PlacedProgramsWatch::arm(const fs::path& folder,
                              std::function<void(const std::vector<std::string>&)> gone)
{
    if (!m_delay || m_placed.empty())
        return;
    // The exchange empties m_placed, so a second arm() does not look for the same files again; the
    // callback holds its own copies and uses nothing of this watch.
    m_delay->after(m_wait, [folder, gone = std::move(gone), placed = std::exchange(m_placed, {})] {
        if (const auto lines = vanishedPrograms(folder, placed); !lines.empty())
            gone(lines);
    });
}

} // namespace kestrova::updater
