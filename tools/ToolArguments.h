// The operator's tools' command line and console: UTF-8 text on every system.
#pragma once

#include <string>
#include <vector>

namespace kestrova::tools {

/// The program's arguments after its own name, as UTF-8. On Windows they
/// are read from the wide command line, so a folder named outside the ANSI
/// code page ("Canción", "サーバー") arrives whole; `argv` is used elsewhere.
std::vector<std::string> toolArguments(int argc, char** argv);

/// Makes the console show the UTF-8 text the tools write ("configuración",
/// "Año"). Nothing to do where the terminal already reads UTF-8.
void useUtf8Console();

} // namespace kestrova::tools
