/*
 * Copies `argv` without the program's name; an `argc` of 0 gives an empty list.
 */
#include "ToolArguments.h"

namespace kestrova::tools {

std::vector<std::string> toolArguments(int argc, char** argv)
{
    if (argc < 1)
        return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void useUtf8Console() {}

} // namespace kestrova::tools
