// Registros: patchwarden's access to the game settings store; numbers only, creates a missing key on write.
#pragma once

#include "RegistryBackend.h"

#include <cstdint>
#include <string_view>

/// patchwarden's access to the game settings: numbers only, a missing key is
/// created on write.
namespace kestrova::Registros {

/// The REG_DWORD `name` of `keyPath` below `root`, or `defaultValue` when the
/// key or value is missing, has another type or is longer than four bytes.
std::int32_t Leer_Registro(RegistryBackend& registry, RegKey root, std::string_view keyPath,
                           std::string_view name, std::int32_t defaultValue);

/// Stores `value` as REG_DWORD `name`, creating `keyPath` when missing.
/// Failures are silent.
void Guardar_Registro(RegistryBackend& registry, RegKey root, std::string_view keyPath, std::string_view name,
                      std::int32_t value);

} // namespace kestrova::Registros
