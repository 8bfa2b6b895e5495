#pragma once

// An operator's command-line tool run through sh, as an operator types it:
// globs expanded, its output and errors together, its exit status.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrova::testing {

struct Tool {
    int status = -1;
    std::string out;
};

/// Runs the program named by the environment variable `program` (CMake sets
/// it) with `arguments`, from `folder` when given, for at most 60 s.
inline Tool runTool(const char* program, const std::string& arguments,
                    const std::filesystem::path& folder = {})
{
    const char* path = std::getenv(program);
    if (!path)
        return {-1, std::string(program) + " is not set"};
    // A tool that never ends fails the test after a minute, saying so.
    const std::string command = (folder.empty() ? "" : "cd '" + folder.string() + "' && ") + "timeout 60 " +
                                path + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 124)
        out += "\n[waited 60 s for " + std::string(program) + " to end; it was stopped]\n";
    return {code, out};
}

} // namespace kestrova::testing
