// Entry names come from archives downloaded from the update server.
#include "ArchiveEntryName.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using kestrova::updater::ArchiveEntryName;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const ArchiveEntryName name = ArchiveEntryName::check(raw);
    if (!name.accepted) {
        if (name.refusal.empty())
            std::abort();
        return 0;
    }
    const std::string& path = name.relativePath;
    // Only "." components name the target folder itself.
    if (path.empty()) {
        if (!name.namesFolder)
            std::abort();
        return 0;
    }
    // An accepted name stays inside the client folder whatever reads it.
    if (path.front() == '/' || path.find('\\') != std::string::npos || path.find(':') != std::string::npos)
        std::abort();
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..")
            std::abort();
        start = end + 1;
    }
    // Judging the cleaned name again gives the same name.
    const ArchiveEntryName again = ArchiveEntryName::check(path);
    if (!again.accepted || again.relativePath != path)
        std::abort();
    (void)kestrova::updater::windowsCollisionKey(path);
    return 0;
}
