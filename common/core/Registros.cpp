#include "Registros.h"

#include "RegistryBytes.h"

namespace kestrova::Registros {

std::int32_t Leer_Registro(RegistryBackend& registry, RegKey root, std::string_view keyPath,
                           std::string_view name, std::int32_t defaultValue)
{
    std::int32_t result = defaultValue;
    RegKey key = 0;
    registry.openKey(root, keyPath, reg::kAccessMaximumAllowed, key);
    char bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    std::uint32_t type = reg::kTypeNone;
    if (registry.queryValue(key, name, &type, bytes, &size) == reg::kSuccess && type == reg::kTypeDword)
        result = int32FromLittleEndian(bytes);
    registry.closeKey(key);
    return result;
}

void Guardar_Registro(RegistryBackend& registry, RegKey root, std::string_view keyPath, std::string_view name,
                      std::int32_t value)
{
    RegKey key = 0;
    registry.createKey(root, keyPath, key);
    const auto bytes = int32ToLittleEndian(value);
    registry.setValue(key, name, reg::kTypeDword, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    registry.closeKey(key);
}

} // namespace kestrova::Registros
