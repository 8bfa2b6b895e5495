#pragma once

#include "RegistryBackend.h"

namespace kestrova {

/// Passes every operation on to another store. Tests derive from it to change
/// exactly one operation (a failure, a racing writer) and keep the rest real.
class ForwardingRegistry : public RegistryBackend {
public:
    explicit ForwardingRegistry(RegistryBackend& inner) : m_inner(inner) {}

    std::int32_t openKey(RegKey root, std::string_view path, std::uint32_t access, RegKey& key) override
    {
        return m_inner.openKey(root, path, access, key);
    }
    std::int32_t createKey(RegKey root, std::string_view path, RegKey& key) override
    {
        return m_inner.createKey(root, path, key);
    }
    std::int32_t queryValue(RegKey key, std::string_view name, std::uint32_t* type, char* data,
                            std::uint32_t* size) override
    {
        return m_inner.queryValue(key, name, type, data, size);
    }
    std::int32_t setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                          std::uint32_t size) override
    {
        return m_inner.setValue(key, name, type, data, size);
    }
    std::int32_t closeKey(RegKey key) override { return m_inner.closeKey(key); }

protected:
    RegistryBackend& inner() { return m_inner; }

private:
    RegistryBackend& m_inner;
};

} // namespace kestrova
