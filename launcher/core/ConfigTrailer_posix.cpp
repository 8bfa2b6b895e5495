#include "ConfigTrailer.h"

namespace kestrova::launcher {

// Programs here carry no extension, so the trailer is read from the running file itself.
std::filesystem::path configTrailerFile(const std::filesystem::path& runningExecutable)
{
    return runningExecutable;
}

} // namespace kestrova::launcher
