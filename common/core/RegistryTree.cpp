/*
 * Keeps registry keys in two linked forms: m_keys is the list in file order, and m_nodes is a tree
 * of folded names that finds an entry from its path. A node holds an index into m_keys only when
 * its key is listed; otherwise it is just a step towards deeper keys. m_valueIndex runs parallel
 * to m_keys, so both must grow together. Nothing is ever removed here, which keeps stored indices
 * valid.
 */
#include "RegistryTree.h"

#include "AsciiText.h"

namespace kestrova {

namespace {

// Insertions and lookups must both go through this; a name stored unfolded would not be found
// under another spelling.
std::string folded(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper)
        c = asciiUpper(c);
    return upper;
}

/// Calls `each` with every name of a backslash-separated path, in order;
/// stops (returning false) as soon as `each` does or the path runs deeper
/// than kMaxKeyDepth.
template <typename Each> bool forEachName(std::string_view path, Each each)
{
    std::size_t start = 0;
    for (std::size_t depth = 1; depth <= kMaxKeyDepth; ++depth) {
        const std::size_t end = path.find('\\', start);
        // `end` is passed along so that addKey can cut the path at this name. For "A\B" the calls
        // are ("A", 1) and ("B", npos).
        if (!each(path.substr(start, end - start), end))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

// Asked before the first node is made, because forEachName notices the depth only after visiting
// 512 names and would leave their nodes behind. A path with 511 backslashes still passes.
bool tooDeep(std::string_view path)
{
    std::size_t names = 1;
    for (const char c : path)
        names += c == '\\' ? 1 : 0;
    return names > kMaxKeyDepth;
}

} // namespace

bool sameRegistryName(std::string_view a, std::string_view b)
{
    return equalsIgnoringAsciiCase(a, b);
}

std::optional<std::size_t> RegistryTree::nodeOf(std::string_view path) const
{
    std::size_t node = 0;
    const bool found = forEachName(path, [&](std::string_view name, std::size_t) {
        const auto& children = m_nodes[node].children;
        const auto child = children.find(folded(name));
        if (child == children.end())
            return false;
        node = child->second;
        return true;
    });
    return found ? std::optional(node) : std::nullopt;
}

std::optional<std::size_t> RegistryTree::makeNode(std::string_view path)
{
    if (tooDeep(path))
        return std::nullopt;
    std::size_t node = 0;
    const bool made = forEachName(path, [&](std::string_view name, std::size_t) {
        // The size of m_nodes is the index the new node will get, so it can be entered in the map
        // before the node exists. `next` is copied out first, since growing the vector may
        // invalidate `child`.
        const auto [child, added] = m_nodes[node].children.try_emplace(folded(name), m_nodes.size());
        const std::size_t next = child->second;
        if (added)
            m_nodes.emplace_back(); // after the lookup: the vector may move
        node = next;
        return true;
    });
    return made ? std::optional(node) : std::nullopt;
}

bool RegistryTree::hasKey(std::string_view path) const
{
    // A single name counts as a hive whether or not it was ever added.
    if (path.find('\\') == std::string_view::npos)
        return !path.empty();
    // Nodes exist only on the way to listed keys.
    return nodeOf(path).has_value();
}

const RegistryKeyEntry* RegistryTree::findKey(std::string_view path) const
{
    const auto node = nodeOf(path);
    // A node without a key was made on the way to a deeper one and is not an entry. The pointer
    // returned below holds until another key is added.
    if (!node || !m_nodes[*node].key)
        return nullptr;
    return &m_keys[*m_nodes[*node].key];
}

const RegistryValue* RegistryTree::findValue(std::string_view keyPath, std::string_view name) const
{
    const auto node = nodeOf(keyPath);
    if (!node || !m_nodes[*node].key)
        return nullptr;
    const std::size_t key = *m_nodes[*node].key;
    const auto found = m_valueIndex[key].find(folded(name));
    return found == m_valueIndex[key].end() ? nullptr : &m_keys[key].values[found->second];
}

std::optional<std::size_t> RegistryTree::listKey(std::string_view path)
{
    const auto node = makeNode(path);
    if (!node)
        return std::nullopt;
    if (!m_nodes[*node].key) {
        // The index is taken before the push, when the size is still the position of the new
        // entry. An existing key keeps its first spelling.
        m_nodes[*node].key = m_keys.size();
        m_keys.push_back(RegistryKeyEntry{std::string(path), {}});
        m_valueIndex.emplace_back();
    }
    return m_nodes[*node].key;
}

bool RegistryTree::addKey(std::string_view path)
{
    bool added = false;
    if (tooDeep(path))
        return false;
    // The hive itself is never listed; every key from the first level down is.
    // Walking the path once, each prefix's node follows from its parent's.
    std::size_t node = 0;
    bool belowHive = false;
    forEachName(path, [&](std::string_view name, std::size_t end) {
        const auto [child, created] = m_nodes[node].children.try_emplace(folded(name), m_nodes.size());
        const std::size_t next = child->second;
        if (created)
            m_nodes.emplace_back();
        node = next;
        // For "HKCU\A\B" the first name is skipped as the hive, the second lists "HKCU\A" and the
        // third, with `end` at npos, the whole path. Keys already listed are passed over, so a
        // repeated call returns false.
        if (belowHive && !m_nodes[node].key) {
            m_nodes[node].key = m_keys.size();
            m_keys.push_back(RegistryKeyEntry{std::string(path.substr(0, end)), {}});
            m_valueIndex.emplace_back();
            added = true;
        }
        belowHive = true;
        return true;
    });
    return added;
}

void RegistryTree::setValue(std::string_view keyPath, const RegistryValue& value)
{
    // A path that is too deep gets no index, and the value is silently dropped.
    if (const auto key = listKey(keyPath))
        setValue(*key, value);
}

// `keyIndex` must come from listKey or be a position in keys(); it is not checked.
void RegistryTree::setValue(std::size_t keyIndex, const RegistryValue& value)
{
    RegistryKeyEntry& key = m_keys[keyIndex];
    // Maps the folded name to the position the value will take if it is new; for a known name the
    // stored position is kept and the value is replaced in place, so the order does not change.
    const auto [found, added] = m_valueIndex[keyIndex].try_emplace(folded(value.name), key.values.size());
    if (added) {
        key.values.push_back(value);
    } else {
        // The first spelling of a name stays, as in the Windows registry.
        key.values[found->second].type = value.type;
        key.values[found->second].data = value.data;
    }
}

} // namespace kestrova
