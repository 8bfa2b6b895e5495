/*
 * Decides when the status log is full and builds the caption and User-Agent from the same version
 * macros, so the two agree.
 */
#include "StatusLogRules.h"

namespace kestrova::updater {

bool statusLogMustBeEmptied(std::size_t characters)
{
    return characters > kStatusLogLimit;
}

std::string programCaption()
{
    return "Kestrova Launcher, v" + std::to_string(PATCHWARDEN_VERSION_MAJOR) + "." +
           std::to_string(PATCHWARDEN_VERSION_MINOR);
}

// UpdateCheck calls this again after each version it records, so later requests carry the new
// number.
std::string userAgent(int clientVersion)
{
    return "KestrovaLauncher/" + std::to_string(PATCHWARDEN_VERSION_MAJOR) + "." +
           std::to_string(PATCHWARDEN_VERSION_MINOR) + " (cliente " + std::to_string(clientVersion) + ")";
}

} // namespace kestrova::updater
