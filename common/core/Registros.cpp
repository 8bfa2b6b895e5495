// Registros: patchwarden's access to the game settings store; numbers only, creates a missing key on write.
#include "Registros.h"

#include "LittleEndian.h"

namespace kestrova::Registros {

std::int32_t Leer_Registro(RegistryBackend& registry, RegKey root, std::string_view keyPath,
                           std::string_view name, std::int32_t defaultValue)
{
    std::int32_t result = defaultValue;
    RegKey key = 0;
    registry.openKey(root, keyPath, reg::kAccessMaximumAllowed, key);
    char data[4] = {};
    std::uint32_t size = sizeof data;
    std::uint32_t type = reg::kTypeNone;
    // Both tests are needed: a text of up to four bytes is also copied with success, and only its
    // type keeps it from being read as a number. A longer value returns kMoreData, so the default
    // stays.
    if (registry.queryValue(key, name, &type, data, &size) == reg::kSuccess && type == reg::kTypeDword)
        result = bytes::i32(std::string_view(data, sizeof data), 0);
    registry.closeKey(key);
    return result;
}

void Guardar_Registro(RegistryBackend& registry, RegKey root, std::string_view keyPath, std::string_view name,
                      std::int32_t value)
{
    RegKey key = 0;
    // Opens the key when it already exists, so first and later writes take the same path.
    registry.createKey(root, keyPath, key);
    std::string data;
    // The cast keeps the bit pattern: -2 is stored as fe ff ff ff.
    bytes::put32(data, static_cast<std::uint32_t>(value));
    registry.setValue(key, name, reg::kTypeDword, data.data(), static_cast<std::uint32_t>(data.size()));
    registry.closeKey(key);
}

} // namespace kestrova::Registros
