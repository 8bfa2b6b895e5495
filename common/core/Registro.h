// Registro: skinrunner's access to the game settings store; texts and numbers, never creates a key.
#pragma once

#include "RegistryBackend.h"
#include "TaggedValue.h"

#include <cstdint>
#include <string_view>

/// skinrunner's access to the game settings: texts and numbers as tagged
/// values; a missing key is never created.
namespace kestrova::Registro {

/// The stored REG_SZ text or REG_DWORD number, or empty when the key or value
/// is missing, has another type or cannot be read.
TaggedValue GetRegSetting(RegistryBackend& registry, RegKey root, std::string_view keyPath,
                          std::string_view name);

/// Writes `value` as `type` (reg::kTypeSz or reg::kTypeDword) into an existing
/// key; does nothing when the key is missing.
void SetRegSetting(RegistryBackend& registry, RegKey root, std::string_view keyPath, std::string_view name,
                   const TaggedValue& value, std::int32_t type);

/// Reads `name` of the open `key` into `value`. Returns 0 on success, -1 for
/// a type other than REG_SZ and REG_DWORD (value untouched), otherwise the
/// Windows error code. A REG_SZ comes back with exactly its stored bytes, a
/// terminating zero included when one was stored.
std::int32_t ReadRegValue(RegistryBackend& registry, RegKey key, std::string_view name, TaggedValue& value);

/// Stores `value` as `type` under `name` of the open `key`: a text without
/// terminating zero, or four little-endian bytes. Returns the Windows result,
/// 0 for a type that is neither REG_SZ nor REG_DWORD (nothing stored), and
/// reg::kInvalidParameter (nothing stored) when a REG_DWORD is asked for a
/// value that is not a 32-bit number.
std::int32_t WriteRegValue(RegistryBackend& registry, RegKey key, std::string_view name, std::int32_t type,
                           const TaggedValue& value);

} // namespace kestrova::Registro
