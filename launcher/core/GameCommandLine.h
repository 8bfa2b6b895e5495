#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::launcher {

/// The game's program and its arguments, taken apart so that the program path
/// can be handed over whole even when the application folder holds blanks.
struct GameCommandLine {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const GameCommandLine&) const = default;
};

/// Splits the command line "application folder followed by run string": the
/// program runs from the folder through the run string's leading "\" up to
/// its first blank; the rest are the arguments, split by Windows rules.
GameCommandLine splitRunString(std::string_view applicationFolder, std::string_view runString);

/// Why skinrunner cannot start the game from `runString` (the trailer's
/// RunString), in Spanish, for the operator who writes it and for the log;
/// empty when it can. Refused: an empty run string; one that does not start
/// with "\\" (or "/"; otherwise the program would be looked for beside the
/// application folder, not inside it); a program part (up to the first
/// blank) that can never name a file, naming a folder (ending in a
/// separator, ".", ".."), or holding a character no
/// Windows file name holds (quotes among them: the program part is never
/// unquoted, and ends at the first blank whatever the quotes say); arguments
/// whose last quote is left open, which would swallow the rest of the line.
std::string runStringProblem(std::string_view runString);

/// The program path as this platform spells it: the run string names the
/// program with "\" separators, which mean nothing outside Windows.
std::string localProgramPath(std::string program);

/// Splits argument text the way the Microsoft C runtime splits a command line
/// after the program name (blanks separate, quotes group, backslashes escape
/// only before a quote, "" inside quotes gives one quote).
std::vector<std::string> splitWindowsArguments(std::string_view text);
/// The same, saying in `quoteLeftOpen` whether the text ended inside quotes.
std::vector<std::string> splitWindowsArguments(std::string_view text, bool& quoteLeftOpen);

/// One argument quoted so that `splitWindowsArguments` gives it back unchanged.
std::string quoteWindowsArgument(std::string_view argument);

/// The command line for starting `program` with `arguments` on Windows, the
/// program path always in quotes.
std::string buildWindowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

} // namespace kestrova::launcher
