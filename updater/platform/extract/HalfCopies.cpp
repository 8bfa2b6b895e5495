// HalfCopies: what a cross-disk move killed in the middle left beside its target.
#include "HalfCopies.h"

#include "FileMove.h"
#include "StagingFolder.h"
#include "Utf8Path.h"

#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kestrova::updater {

namespace {

/// The name copyBeside() gives a copy, without the target's own name.
std::string halfCopyPrefix()
{
    // Asks copyBeside() for the copy of a file named "x" and cuts that last letter off, so the
    // prefix follows any change to the naming there.
    const std::string named = kestrova::utf8FromPath(copyBeside(fs::path("x")).filename());
    return named.substr(0, named.size() - 1);
}

bool stagingFolderLeft(const fs::path& clientFolder, const std::string& copyPrefix)
{
    std::error_code error;
    for (fs::directory_iterator it(clientFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = kestrova::utf8FromPath(it->path().filename());
        std::error_code typeError;
        // Half copies begin with the staging prefix too, so they are excluded here; otherwise a
        // copied folder would count as a staging folder and block its own removal.
        if (name.starts_with(StagingFolder::kPrefix) && !name.starts_with(copyPrefix) &&
            it->is_directory(typeError))
            return true;
    }
    // A folder that could not be listed to its end counts as holding one, so that doubt removes
    // nothing.
    return bool(error);
}

void collect(const fs::path& folder, const std::string& copyPrefix, std::set<fs::path>& visited,
             std::vector<fs::path>& found)
{
    // Each folder once, by its real path: a link back up ends here.
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error || !visited.insert(real).second)
        return;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (kestrova::utf8FromPath(it->path().filename()).starts_with(copyPrefix)) {
            found.push_back(it->path());
            // Not searched further, as the copy is removed with everything in it.
            continue;
        }
        std::error_code typeError;
        // is_directory() follows links, so data folders linked from another disk are searched as
        // well.
        if (it->is_directory(typeError))
            collect(it->path(), copyPrefix, visited, found);
    }
}

} // namespace

std::size_t removeHalfCopies(const fs::path& clientFolder)
{
    const std::string copyPrefix = halfCopyPrefix();
    if (stagingFolderLeft(clientFolder, copyPrefix))
        return 0;
    std::set<fs::path> visited;
    std::vector<fs::path> found;
    collect(clientFolder, copyPrefix, visited, found);
    std::size_t removed = 0;
    // Removal waits until the search is over, so no folder changes while it is being listed.
    // Copies that could not be removed entirely are not counted.
    for (const fs::path& copy : found)
        removed += removeEntirely(copy) ? 1 : 0;
    return removed;
}

} // namespace kestrova::updater
