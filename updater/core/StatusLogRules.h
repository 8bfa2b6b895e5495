#pragma once

#include <cstddef>
#include <string>

namespace kestrova::updater {

/// The status log keeps only its latest lines: once its text has grown past
/// this many characters, the next line first empties it.
inline constexpr std::size_t kStatusLogLimit = 700;

/// Whether a log holding `characters` characters must be emptied before the
/// next line goes in (701 or more; exactly 700 stays).
bool statusLogMustBeEmptied(std::size_t characters);

/// The main window's caption, set with every log line: "Kestrova Launcher, v1.0".
std::string programCaption();

/// What every request to the game's server says of its sender, so that an
/// operator's server log shows who is stuck where: the launcher and its
/// version, and the client's version, e.g. "KestrovaLauncher/1.0 (cliente 37)".
std::string userAgent(int clientVersion);

} // namespace kestrova::updater
