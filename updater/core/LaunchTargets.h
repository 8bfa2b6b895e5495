#pragma once

// What the buttons of the main window hand to the desktop: the game the play
// button starts and the addresses the link buttons open.

#include <filesystem>
#include <string_view>

namespace kestrova::updater {

/// The game the play button starts: `Nombre_Main` taken from the client
/// folder, whatever folder the launcher was started from. "\" and "/" both
/// separate folders; a leading separator still means the client folder; a
/// name with a drive or an absolute path is used as written.
std::filesystem::path gameExecutablePath(const std::filesystem::path& applicationFolder,
                                         std::string_view nombreMain);

/// Whether a link setting is a web address worth handing to the browser: an
/// "http://" or "https://" address (scheme in any case) naming a host. A
/// setting left at "Text1", an empty one or any other scheme is not.
bool isWebAddress(std::string_view setting);

} // namespace kestrova::updater
