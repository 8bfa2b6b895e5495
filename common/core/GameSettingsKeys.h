#pragma once

#include <string_view>

namespace kestrova {

/// Where the game client keeps its display and sound settings, below the
/// current user's root. Both programs read and write this one key.
inline constexpr std::string_view kGameSettingsKeyPath = "Software\\Kestrova\\Client\\Config";

/// Value names inside kGameSettingsKeyPath.
namespace gamesettings {
inline constexpr std::string_view kWindowMode = "WindowMode";
inline constexpr std::string_view kResolution = "Resolution";
inline constexpr std::string_view kResolutionA = "ResolutionA";
inline constexpr std::string_view kMusicOnOff = "MusicOnOff";
inline constexpr std::string_view kSoundOnOff = "SoundOnOff";
inline constexpr std::string_view kColorDepth = "ColorDepth";
inline constexpr std::string_view kId = "ID";
} // namespace gamesettings

} // namespace kestrova
