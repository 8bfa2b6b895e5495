/*
 * Hands the program path back untouched, since backslashes already separate folders here.
 */
#include "GameCommandLine.h"

namespace kestrova::launcher {

std::string localProgramPath(std::string program)
{
    return program;
}

} // namespace kestrova::launcher
