#include "ConfigTrailer.h"

namespace kestrova::launcher {

// The application folder, the executable's base name and ".exe", whatever the
// running file's own extension is.
std::filesystem::path configTrailerFile(const std::filesystem::path& runningExecutable)
{
    auto name = runningExecutable.stem();
    name += L".exe";
    return runningExecutable.parent_path() / name;
}

} // namespace kestrova::launcher
