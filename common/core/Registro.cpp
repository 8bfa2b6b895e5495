// Registro: skinrunner's access to the game settings store; texts and numbers, never creates a key.
#include "Registro.h"

#include "LittleEndian.h"

#include <algorithm>
#include <string>

namespace kestrova::Registro {

// The result code of the read is dropped, so the caller can't tell a missing value from an
// unreadable one.
TaggedValue GetRegSetting(RegistryBackend& registry, RegKey root, std::string_view keyPath,
                          std::string_view name)
{
    RegKey key = 0;
    registry.openKey(root, keyPath, reg::kAccessAllBasic, key);
    TaggedValue value;
    ReadRegValue(registry, key, name, value);
    registry.closeKey(key);
    return value;
}

// Results are dropped here as well; a caller that must know whether the write worked needs
// WriteRegValue on an open key.
void SetRegSetting(RegistryBackend& registry, RegKey root, std::string_view keyPath, std::string_view name,
                   const TaggedValue& value, std::int32_t type)
{
    RegKey key = 0;
    registry.openKey(root, keyPath, reg::kAccessAllBasic, key);
    WriteRegValue(registry, key, name, type, value);
    registry.closeKey(key);
}

std::int32_t ReadRegValue(RegistryBackend& registry, RegKey key, std::string_view name, TaggedValue& value)
{
    std::uint32_t type = reg::kTypeNone;
    std::uint32_t size = 0;
    // The first call passes no buffer and only learns type and size, which decide how the second
    // call fetches the bytes. A failure here leaves `value` as it was.
    const std::int32_t probe = registry.queryValue(key, name, &type, nullptr, &size);
    if (probe != reg::kSuccess)
        return probe;

    if (type == reg::kTypeSz) {
        std::string text(size, '\0');
        // Goes in as the buffer size and comes back as the bytes copied. If the value grew since
        // the probe, the call returns kMoreData and the text is dropped.
        std::uint32_t received = size;
        const std::int32_t result = registry.queryValue(key, name, nullptr, text.data(), &received);
        if (result == reg::kSuccess) {
            // A value that shrank since the probe would otherwise keep zeros from the buffer at
            // its end; the minimum keeps resize from growing the text.
            text.resize(std::min<std::size_t>(received, text.size()));
            value = TaggedValue(std::move(text));
        } else {
            value = TaggedValue();
        }
        return result;
    }

    if (type == reg::kTypeDword) {
        // Zeroed so that bytes a shorter value does not fill read as 0. Unlike the text branch, a
        // failed read leaves `value` untouched.
        char data[4] = {};
        std::uint32_t received = sizeof data;
        const std::int32_t result = registry.queryValue(key, name, nullptr, data, &received);
        if (result == reg::kSuccess)
            value = TaggedValue(bytes::i32(std::string_view(data, sizeof data), 0));
        return result;
    }

    return -1;
}

std::int32_t WriteRegValue(RegistryBackend& registry, RegKey key, std::string_view name, std::int32_t type,
                           const TaggedValue& value)
{
    if (type == static_cast<std::int32_t>(reg::kTypeSz)) {
        const std::string text = value.toText();
        return registry.setValue(key, name, reg::kTypeSz, text.data(),
                                 static_cast<std::uint32_t>(text.size()));
    }
    if (type == static_cast<std::int32_t>(reg::kTypeDword)) {
        // Checked before the store is touched, so an earlier value survives a refused one.
        const auto number = value.toInt32();
        if (!number)
            return reg::kInvalidParameter;
        std::string data;
        bytes::put32(data, static_cast<std::uint32_t>(*number));
        return registry.setValue(key, name, reg::kTypeDword, data.data(),
                                 static_cast<std::uint32_t>(data.size()));
    }
    return reg::kSuccess;
}

} // namespace kestrova::Registro
