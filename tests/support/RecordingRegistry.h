#pragma once

// A settings store in memory that remembers every value written, in order,
// for tests of the game settings rules and of the windows that use them.

#include "ForwardingRegistry.h"
#include "GameSettingsKeys.h"
#include "Registros.h"
#include "TreeRegistry.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::testing {

/// Holds the memory store so that it exists before the forwarding base.
struct MemoryStoreHolder {
    MemoryRegistry m_store;
};

class RecordingRegistry final : private MemoryStoreHolder, public ForwardingRegistry {
public:
    struct Write {
        std::string name;
        std::uint32_t type;
        std::int32_t number; ///< the value of a 4-byte write
        bool operator==(const Write&) const = default;
    };

    RecordingRegistry() : ForwardingRegistry(m_store) {}

    std::int32_t setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                          std::uint32_t size) override
    {
        std::int32_t number = 0;
        if (size == 4)
            std::memcpy(&number, data, 4);
        writes.push_back({std::string(name), type, number});
        return ForwardingRegistry::setValue(key, name, type, data, size);
    }

    /// Creates the game's settings key, as the game client would, without recording it.
    void createKey()
    {
        RegKey key = 0;
        m_store.createKey(reg::kCurrentUser, kGameSettingsKeyPath, key);
        m_store.closeKey(key);
    }
    /// Stores a number before the test, without recording it.
    void store(std::string_view name, std::int32_t value)
    {
        Registros::Guardar_Registro(m_store, reg::kCurrentUser, kGameSettingsKeyPath, name, value);
    }
    /// Stores a text value before the test, without recording it.
    void storeText(std::string_view name, const std::string& text)
    {
        RegKey key = 0;
        m_store.createKey(reg::kCurrentUser, kGameSettingsKeyPath, key);
        m_store.setValue(key, name, reg::kTypeSz, text.data(), static_cast<std::uint32_t>(text.size()));
        m_store.closeKey(key);
    }
    std::int32_t read(std::string_view name, std::int32_t fallback = -999)
    {
        return Registros::Leer_Registro(m_store, reg::kCurrentUser, kGameSettingsKeyPath, name, fallback);
    }
    bool keyExists()
    {
        RegKey key = 0;
        const bool found = m_store.openKey(reg::kCurrentUser, kGameSettingsKeyPath, reg::kAccessAllBasic,
                                           key) == reg::kSuccess;
        m_store.closeKey(key);
        return found;
    }

    std::vector<Write> writes;
};

} // namespace kestrova::testing
