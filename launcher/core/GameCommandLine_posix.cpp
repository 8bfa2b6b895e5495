/*
 * Turns every backslash of the program path into a slash, in the folder part as well.
 */
#include "GameCommandLine.h"

#include <algorithm>

namespace kestrova::launcher {

std::string localProgramPath(std::string program)
{
    std::replace(program.begin(), program.end(), '\\', '/');
    return program;
}

} // namespace kestrova::launcher
