#pragma once

#include "RegistryBackend.h"

#include <cstdint>
#include <string>

namespace kestrova::launcher {

/// What the options dialog shows and Apply writes, without the dialog. The
/// defaults are the dialog's starting state: both boxes clear, no resolution,
/// no identifier, low colour.
struct LauncherOptions {
    bool music = false;
    bool sound = false;
    /// 1, 2 or 3 for 800 x 600, 1024 x 768, 1280 x 1024; 0 for none selected.
    int resolution = 0;
    std::string id;
    /// 0 for 16-bit colour, 1 for 32-bit.
    int colorDepth = 0;

    bool operator==(const LauncherOptions&) const = default;
};

/// `shown` with the stored options read over it, as the dialog loads them.
/// The values are read in the dialog's order, and the first that should be a
/// number and is not (missing included) ends the reading: what comes after it
/// stays as `shown` has it. "Resolution" must be the text "1", "2" or "3"
/// exactly, and a "ColorDepth" other than 0 and 1 leaves the colour, or they
/// too stay as shown.
LauncherOptions readLauncherOptions(RegistryBackend& registry, LauncherOptions shown = {});

/// Apply's writes, in its order: "ID" as text; "Resolution" and then
/// "ResolutionA" 0 when a resolution is chosen; "ColorDepth", "MusicOnOff"
/// and "SoundOnOff" as numbers. Nothing is stored when the key is missing.
void writeLauncherOptions(RegistryBackend& registry, const LauncherOptions& options);

/// Whether the stored "WindowMode" is the number 1 (a text "1" counts); an
/// unreadable or missing value, or one too large for 16 bits, is off.
bool readWindowModeOn(RegistryBackend& registry, std::string_view keyPath);

/// Stores the window mode as 1 or 0 into an existing key.
void writeWindowModeOn(RegistryBackend& registry, std::string_view keyPath, bool on);

} // namespace kestrova::launcher
