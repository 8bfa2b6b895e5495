#include "ToolArguments.h"

#include "TextEncoding.h"

#include <windows.h>

#include <shellapi.h>

namespace kestrova::tools {

// main()'s argv holds the arguments in the ANSI code page, where a name
// outside it has already become '?'. The wide command line has them whole.
std::vector<std::string> toolArguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(kestrova::wideToUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void useUtf8Console()
{
    SetConsoleOutputCP(CP_UTF8);
}

} // namespace kestrova::tools
