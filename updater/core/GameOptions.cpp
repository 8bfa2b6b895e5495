/*
 * Translates between numbers kept under one registry key and the state of the game's options.
 * Check marks are read through read() and checkMarkOf() and written through storedValueOf() and
 * write(); the resolution skips that coding and is range-checked in both directions. Nothing is
 * cached here, so each call goes to the registry backend.
 */
#include "GameOptions.h"

#include "GameSettingsKeys.h"
#include "Registros.h"

#include <string_view>

namespace kestrova::updater {

namespace {

std::int32_t read(RegistryBackend& registry, std::string_view name)
{
    return Registros::Leer_Registro(registry, reg::kCurrentUser, kGameSettingsKeyPath, name, 0);
}

void write(RegistryBackend& registry, std::string_view name, std::int32_t value)
{
    Registros::Guardar_Registro(registry, reg::kCurrentUser, kGameSettingsKeyPath, name, value);
}

} // namespace

CheckMark checkMarkOf(std::int32_t stored)
{
    // The cut drops the high half: 65537 becomes 1 and reads as ticked, 65536 becomes 0 and reads
    // as clear.
    switch (static_cast<std::int16_t>(stored)) {
    case 1:
        return CheckMark::Ticked;
    case 2:
        return CheckMark::Greyed;
    default:
        return CheckMark::Clear;
    }
}

std::int32_t storedValueOf(CheckMark mark)
{
    return mark == CheckMark::Ticked ? 1 : mark == CheckMark::Greyed ? 2 : 0;
}

OpcionesChoice readOpcionesChoice(RegistryBackend& registry)
{
    OpcionesChoice choice;
    choice.musica = checkMarkOf(read(registry, gamesettings::kMusicOnOff));
    choice.efectos = checkMarkOf(read(registry, gamesettings::kSoundOnOff));
    const std::int32_t resolution = read(registry, gamesettings::kResolution);
    if (resolution >= 1 && resolution <= 3)
        choice.resolution = resolution;
    return choice;
}

void writeOpcionesChoice(RegistryBackend& registry, const OpcionesChoice& choice)
{
    write(registry, gamesettings::kMusicOnOff, storedValueOf(choice.musica));
    write(registry, gamesettings::kSoundOnOff, storedValueOf(choice.efectos));
    // With 0, or any number outside 1 to 3, neither value is touched, so a resolution saved
    // earlier stays stored.
    if (choice.resolution >= 1 && choice.resolution <= 3) {
        write(registry, gamesettings::kResolution, choice.resolution);
        write(registry, gamesettings::kResolutionA, 0);
    }
}

CheckMark readWindowMode(RegistryBackend& registry)
{
    return checkMarkOf(read(registry, gamesettings::kWindowMode));
}

void writeWindowMode(RegistryBackend& registry, CheckMark mark)
{
    write(registry, gamesettings::kWindowMode, storedValueOf(mark));
}

} // namespace kestrova::updater
