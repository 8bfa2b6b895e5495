#pragma once

#include "RegistryBackend.h"

#include <cstdint>

namespace kestrova::updater {

/// A check box's state as the game settings keep it.
enum class CheckMark { Clear, Ticked, Greyed };

/// A stored number as a check box shows it: 1 ticked, 2 greyed, anything
/// else clear. It is cut to 16 bits first, as the check boxes took it.
CheckMark checkMarkOf(std::int32_t stored);

/// The number a check box stores: 0 clear, 1 ticked, 2 greyed.
std::int32_t storedValueOf(CheckMark mark);

/// What the options window shows and saves.
struct OpcionesChoice {
    CheckMark musica = CheckMark::Clear;
    CheckMark efectos = CheckMark::Clear;
    /// 1, 2 or 3 for 800 x 600, 1024 x 768, 1280 x 1024; 0 for none.
    int resolution = 0;

    bool operator==(const OpcionesChoice&) const = default;
};

/// The stored choice; missing values and values that are no 32-bit number
/// read as 0, and a "Resolution" outside 1 to 3 selects none.
OpcionesChoice readOpcionesChoice(RegistryBackend& registry);

/// Saves the choice in the order the game expects: "MusicOnOff",
/// "SoundOnOff", then, only when a resolution is chosen, "Resolution" and
/// "ResolutionA" 0. A missing key is created.
void writeOpcionesChoice(RegistryBackend& registry, const OpcionesChoice& choice);

/// The main window's window-mode box: the stored "WindowMode".
CheckMark readWindowMode(RegistryBackend& registry);
void writeWindowMode(RegistryBackend& registry, CheckMark mark);

} // namespace kestrova::updater
