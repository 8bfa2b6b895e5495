#include "RegistryTree.h"

#include "AsciiText.h"

#include <algorithm>
#include <utility>

namespace kestrova {

namespace {

bool isBelow(std::string_view descendant, std::string_view ancestor)
{
    return descendant.size() > ancestor.size() && descendant[ancestor.size()] == '\\' &&
           sameRegistryName(descendant.substr(0, ancestor.size()), ancestor);
}

} // namespace

bool sameRegistryName(std::string_view a, std::string_view b)
{
    return equalsIgnoringAsciiCase(a, b);
}

bool RegistryTree::hasKey(std::string_view path) const
{
    if (path.find('\\') == std::string_view::npos)
        return !path.empty();
    return std::any_of(m_keys.begin(), m_keys.end(), [&](const RegistryKeyEntry& key) {
        return sameRegistryName(key.path, path) || isBelow(key.path, path);
    });
}

const RegistryKeyEntry* RegistryTree::findKey(std::string_view path) const
{
    const auto found = std::find_if(m_keys.begin(), m_keys.end(), [&](const RegistryKeyEntry& key) {
        return sameRegistryName(key.path, path);
    });
    return found == m_keys.end() ? nullptr : &*found;
}

RegistryKeyEntry* RegistryTree::findKeyEntry(std::string_view path)
{
    return const_cast<RegistryKeyEntry*>(std::as_const(*this).findKey(path));
}

const RegistryValue* RegistryTree::findValue(std::string_view keyPath, std::string_view name) const
{
    const RegistryKeyEntry* key = findKey(keyPath);
    if (!key)
        return nullptr;
    const auto found = std::find_if(key->values.begin(), key->values.end(), [&](const RegistryValue& value) {
        return sameRegistryName(value.name, name);
    });
    return found == key->values.end() ? nullptr : &*found;
}

RegistryKeyEntry& RegistryTree::listKey(std::string_view path)
{
    if (RegistryKeyEntry* existing = findKeyEntry(path))
        return *existing;
    m_keys.push_back(RegistryKeyEntry{std::string(path), {}});
    return m_keys.back();
}

bool RegistryTree::addKey(std::string_view path)
{
    bool added = false;
    // The hive itself is never listed; every key from the first level down is.
    std::size_t end = path.find('\\');
    while (end != std::string_view::npos) {
        end = path.find('\\', end + 1);
        const std::string_view prefix = path.substr(0, end);
        if (!findKey(prefix)) {
            listKey(prefix);
            added = true;
        }
    }
    return added;
}

void RegistryTree::setValue(std::string_view keyPath, const RegistryValue& value)
{
    RegistryKeyEntry& key = listKey(keyPath);
    const auto found = std::find_if(key.values.begin(), key.values.end(), [&](const RegistryValue& existing) {
        return sameRegistryName(existing.name, value.name);
    });
    if (found == key.values.end()) {
        key.values.push_back(value);
    } else {
        // The first spelling of a name stays, as in the Windows registry.
        found->type = value.type;
        found->data = value.data;
    }
}

} // namespace kestrova
