/*
 * Moves the launcher's options between a plain struct and the per-user registry settings. Reading
 * overlays stored values on the options passed in and can stop early, so the order of the reads
 * decides which fields keep their old value. Writing goes through the same key and value names,
 * with switches stored as 0 or 1. The window mode is handled apart, under a key path the caller
 * chooses.
 */
#include "LauncherOptions.h"

#include "GameSettingsKeys.h"
#include "Registro.h"
#include "TaggedValue.h"

#include <optional>

namespace kestrova::launcher {

namespace {

std::string storedText(RegistryBackend& registry, std::string_view name)
{
    return Registro::GetRegSetting(registry, reg::kCurrentUser, kGameSettingsKeyPath, name).toText();
}

void storeNumber(RegistryBackend& registry, std::string_view name, std::int32_t number)
{
    Registro::SetRegSetting(registry, reg::kCurrentUser, kGameSettingsKeyPath, name, TaggedValue(number),
                            static_cast<std::int32_t>(reg::kTypeDword));
}

} // namespace

LauncherOptions readLauncherOptions(RegistryBackend& registry, LauncherOptions options)
{
    // The numbers go through their text, as the dialog always converted them;
    // a text that is no number ends the loading there.
    const std::optional<double> music = parseDecimalNumber(storedText(registry, gamesettings::kMusicOnOff));
    if (!music)
        return options;
    // Any number but zero switches the music on, so 2 or -1 count as well; writing stores it back
    // as 1.
    options.music = *music != 0;

    const std::optional<double> sound = parseDecimalNumber(storedText(registry, gamesettings::kSoundOnOff));
    if (!sound)
        return options;
    options.sound = *sound != 0;

    // Compared as text, not as a number: "01" or "1.0" matches nothing and leaves the resolution
    // alone, without ending the reading.
    const std::string resolution = storedText(registry, gamesettings::kResolution);
    if (resolution == "1")
        options.resolution = 1;
    else if (resolution == "2")
        options.resolution = 2;
    else if (resolution == "3")
        options.resolution = 3;

    // Taken over unchecked, so an empty stored text replaces the identifier passed in.
    options.id = storedText(registry, gamesettings::kId);

    const std::optional<double> colorDepth =
        parseDecimalNumber(storedText(registry, gamesettings::kColorDepth));
    if (!colorDepth)
        return options;
    if (*colorDepth == 0)
        options.colorDepth = 0;
    if (*colorDepth == 1)
        options.colorDepth = 1;
    return options;
}

void writeLauncherOptions(RegistryBackend& registry, const LauncherOptions& options)
{
    Registro::SetRegSetting(registry, reg::kCurrentUser, kGameSettingsKeyPath, gamesettings::kId,
                            TaggedValue(options.id), static_cast<std::int32_t>(reg::kTypeSz));
    // With none chosen (0), both stored resolution values are left as they were.
    if (options.resolution >= 1 && options.resolution <= 3) {
        storeNumber(registry, gamesettings::kResolution, options.resolution);
        storeNumber(registry, gamesettings::kResolutionA, 0);
    }
    // The struct can hold any int, but only 0 and 1 are stored: every value other than 0 becomes
    // 1.
    storeNumber(registry, gamesettings::kColorDepth, options.colorDepth == 0 ? 0 : 1);
    storeNumber(registry, gamesettings::kMusicOnOff, options.music ? 1 : 0);
    storeNumber(registry, gamesettings::kSoundOnOff, options.sound ? 1 : 0);
}

bool readWindowModeOn(RegistryBackend& registry, std::string_view keyPath)
{
    const TaggedValue stored =
        Registro::GetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode);
    // Empty reads as 0; a value that is no 16-bit number leaves the mode off.
    const std::optional<std::int16_t> mode =
        stored.isEmpty() ? std::optional<std::int16_t>(0) : stored.toInt16();
    // Tests for exactly 1, unlike the music and sound switches, so a stored 2 reads as off.
    return mode && *mode == 1;
}

void writeWindowModeOn(RegistryBackend& registry, std::string_view keyPath, bool on)
{
    Registro::SetRegSetting(registry, reg::kCurrentUser, keyPath, gamesettings::kWindowMode,
                            TaggedValue(std::int32_t{on ? 1 : 0}),
                            static_cast<std::int32_t>(reg::kTypeDword));
}

} // namespace kestrova::launcher
