#include "GameCommandLine.h"

namespace kestrova::launcher {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

GameCommandLine splitRunString(std::string_view applicationFolder, std::string_view runString)
{
    std::size_t end = 0;
    while (end < runString.size() && !isBlank(runString[end]))
        ++end;
    GameCommandLine line;
    line.program = std::string(applicationFolder) + std::string(runString.substr(0, end));
    line.arguments = splitWindowsArguments(runString.substr(end));
    return line;
}

std::vector<std::string> splitWindowsArguments(std::string_view text)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i >= text.size())
            break;
        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !isBlank(text[i]))) {
            if (text[i] == '\\') {
                std::size_t slashes = 0;
                while (i < text.size() && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < text.size() && text[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (text[i] == '"') {
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(text[i]);
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string quoteWindowsArgument(std::string_view argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t slashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes are doubled only where a quote follows them.
        quoted.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * slashes, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string buildWindowsCommandLine(std::string_view program, const std::vector<std::string>& arguments)
{
    // The program name is read up to the next quote without escapes, so no quoting rule applies inside it.
    std::string line = "\"" + std::string(program) + "\"";
    for (const auto& argument : arguments)
        line += " " + quoteWindowsArgument(argument);
    return line;
}

} // namespace kestrova::launcher
