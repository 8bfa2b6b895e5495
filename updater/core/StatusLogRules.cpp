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

} // namespace kestrova::updater
