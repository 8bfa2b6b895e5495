#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// The deepest key path the Windows registry allows, counted in names from
/// the hive down; deeper paths are not keys.
inline constexpr std::size_t kMaxKeyDepth = 512;

/// Keys and values as a .reg file lists them, in their order. Names are
/// looked up letter case aside and keep the spelling they were created with.
/// Every operation costs time in proportion to the length of the path and
/// names it is given, whatever the number of keys and values held.
class RegistryTree {
public:
    const std::vector<RegistryKeyEntry>& keys() const { return m_keys; }

    /// True for a hive, a listed key, or a key some listed key lies below.
    bool hasKey(std::string_view path) const;

    const RegistryKeyEntry* findKey(std::string_view path) const;
    const RegistryValue* findValue(std::string_view keyPath, std::string_view name) const;

    /// Lists `path` and each missing key above it (below the hive). Returns
    /// whether anything was added; a path deeper than kMaxKeyDepth adds nothing.
    bool addKey(std::string_view path);

    /// Lists `path` alone (not the keys above it) and returns its index in
    /// keys(); nothing for a path deeper than kMaxKeyDepth.
    std::optional<std::size_t> listKey(std::string_view path);

    /// Replaces or adds a value; lists the key first when needed.
    void setValue(std::string_view keyPath, const RegistryValue& value);
    /// The same for the key at `keyIndex` in keys().
    void setValue(std::size_t keyIndex, const RegistryValue& value);

    bool operator==(const RegistryTree& other) const { return m_keys == other.m_keys; }

private:
    /// One name of a key path, below its parent.
    struct Node {
        std::unordered_map<std::string, std::size_t> children; ///< upper-cased name -> node
        std::optional<std::size_t> key;                        ///< in m_keys, when listed
    };

    std::optional<std::size_t> nodeOf(std::string_view path) const;
    std::optional<std::size_t> makeNode(std::string_view path);

    std::vector<RegistryKeyEntry> m_keys;
    std::vector<std::unordered_map<std::string, std::size_t>>
        m_valueIndex;                  ///< per key: upper-cased name -> value
    std::vector<Node> m_nodes{Node{}}; ///< [0] stands above the hives
};

} // namespace kestrova
