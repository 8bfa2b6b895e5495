#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct RegistryValue {
    std::string name; // empty for a key's default value
    std::uint32_t type = 0;
    std::string data; // exact bytes

    bool operator==(const RegistryValue&) const = default;
};

struct RegistryKeyEntry {
    std::string path; // full path, hive first: "HKEY_CURRENT_USER\Software\..."
    std::vector<RegistryValue> values;

    bool operator==(const RegistryKeyEntry&) const = default;
};

/// Names compare as the Windows registry compares them: letter case aside.
bool sameRegistryName(std::string_view a, std::string_view b);

/// Keys and values as a .reg file lists them, in their order. Names are
/// looked up letter case aside and keep the spelling they were created with.
class RegistryTree {
public:
    const std::vector<RegistryKeyEntry>& keys() const { return m_keys; }

    /// True for a hive, a listed key, or a key some listed key lies below.
    bool hasKey(std::string_view path) const;

    const RegistryKeyEntry* findKey(std::string_view path) const;
    const RegistryValue* findValue(std::string_view keyPath, std::string_view name) const;

    /// Lists `path` and each missing key above it (below the hive). Returns
    /// whether anything was added.
    bool addKey(std::string_view path);

    /// Replaces or adds a value; lists the key first when needed.
    void setValue(std::string_view keyPath, const RegistryValue& value);

    bool operator==(const RegistryTree&) const = default;

private:
    RegistryKeyEntry* findKeyEntry(std::string_view path);
    RegistryKeyEntry& listKey(std::string_view path);

    std::vector<RegistryKeyEntry> m_keys;
};

} // namespace kestrova
