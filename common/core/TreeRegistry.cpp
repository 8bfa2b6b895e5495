/*
 * Carries out registry calls on a tree that the subclass loads and stores. A handle stands for a
 * full path text, not for a node, so each call turns handle into path and looks the key up again
 * in the current tree. Reads work on a tree filled by readTree, and writes are passed as a change
 * to updateTree, which applies them in one step. The mutex guards only the handle table and is not
 * held during either of those calls.
 */
#include "TreeRegistry.h"

#include <algorithm>

namespace kestrova {

namespace {

constexpr std::string_view kCurrentUserName = "HKEY_CURRENT_USER";

bool hasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

} // namespace

// The root needs no entry in the table. The path is returned as a copy, so it stays usable after
// the lock is released, even if another thread closes the handle.
std::optional<std::string> TreeRegistry::pathOf(RegKey key) const
{
    if (key == reg::kCurrentUser)
        return std::string(kCurrentUserName);
    std::lock_guard lock(m_mutex);
    const auto found = m_openKeys.find(key);
    if (found == m_openKeys.end())
        return std::nullopt;
    return found->second;
}

// Joins the root's path and the relative one, checking each name on the way. On kBadPathname
// fullPath may already hold part of the path, so it is usable only on success.
std::int32_t TreeRegistry::resolve(RegKey root, std::string_view path, std::string& fullPath) const
{
    const auto rootPath = pathOf(root);
    if (!rootPath)
        return reg::kInvalidHandle;
    fullPath = *rootPath;
    // A trailing backslash is tolerated; any other empty part is not a path.
    if (path.ends_with('\\'))
        path.remove_suffix(1);
    // An empty path, or a lone backslash, means the root key itself.
    if (path.empty())
        return reg::kSuccess;
    std::size_t start = 0;
    // For "A\B", A is checked at depth 2 and B at depth 3. Depth is counted from the given root,
    // whichever key that is.
    for (std::size_t depth = 2;; ++depth) { // the root counts as the first name
        const std::size_t end = path.find('\\', start);
        // For the last name end is npos, and substr cuts the oversized count down to the rest of
        // the text.
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || hasControlCharacter(part) || depth > kMaxKeyDepth)
            return reg::kBadPathname;
        fullPath += '\\';
        fullPath += part;
        if (end == std::string_view::npos)
            return reg::kSuccess;
        start = end + 1;
    }
}

RegKey TreeRegistry::registerHandle(std::string fullPath)
{
    std::lock_guard lock(m_mutex);
    // Numbers count upwards and are not taken back on close, so an old handle does not come to
    // mean a key opened later.
    const RegKey key = m_nextHandle++;
    m_openKeys.emplace(key, std::move(fullPath));
    return key;
}

std::int32_t TreeRegistry::openKey(RegKey root, std::string_view path, std::uint32_t /*access*/, RegKey& key)
{
    // Cleared first, so a failed call leaves no old handle with the caller.
    key = 0;
    std::string fullPath;
    if (const auto result = resolve(root, path, fullPath); result != reg::kSuccess)
        return result;
    RegistryTree tree;
    if (const auto result = readTree(tree); result != reg::kSuccess)
        return result;
    if (!tree.hasKey(fullPath))
        return reg::kFileNotFound;
    key = registerHandle(std::move(fullPath));
    return reg::kSuccess;
}

std::int32_t TreeRegistry::createKey(RegKey root, std::string_view path, RegKey& key)
{
    key = 0;
    std::string fullPath;
    if (const auto result = resolve(root, path, fullPath); result != reg::kSuccess)
        return result;
    const auto result = updateTree([&](RegistryTree& tree, bool& changed) {
        // addKey's answer decides only whether the tree is stored again; the call succeeds either
        // way. The handle is given out after the update has succeeded.
        changed = tree.addKey(fullPath);
        return reg::kSuccess;
    });
    if (result != reg::kSuccess)
        return result;
    key = registerHandle(std::move(fullPath));
    return reg::kSuccess;
}

// Passing null data with a size asks for the length alone, so a caller can size its buffer and
// call again.
std::int32_t TreeRegistry::queryValue(RegKey key, std::string_view name, std::uint32_t* type, char* data,
                                      std::uint32_t* size)
{
    const auto keyPath = pathOf(key);
    if (!keyPath)
        return reg::kInvalidHandle;
    if (data && !size)
        return reg::kInvalidParameter;
    RegistryTree tree;
    if (const auto result = readTree(tree); result != reg::kSuccess)
        return result;
    // The key existed when the handle was made but may have been deleted since.
    if (!tree.hasKey(*keyPath))
        return reg::kKeyDeleted;
    const RegistryValue* value = tree.findValue(*keyPath, name);
    if (!value)
        return reg::kFileNotFound;
    if (type)
        *type = value->type;
    const auto needed = static_cast<std::uint32_t>(value->data.size());
    // With 10 bytes needed and room for 4, nothing is copied and size becomes 10. The type has
    // been filled in by then.
    if (data && *size < needed) {
        *size = needed;
        return reg::kMoreData;
    }
    if (data)
        std::copy(value->data.begin(), value->data.end(), data);
    if (size)
        *size = needed;
    return reg::kSuccess;
}

std::int32_t TreeRegistry::setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                                    std::uint32_t size)
{
    const auto keyPath = pathOf(key);
    if (!keyPath)
        return reg::kInvalidHandle;
    if ((!data && size > 0) || hasControlCharacter(name))
        return reg::kInvalidParameter;
    // The size decides the length, so zero bytes inside the data are kept. Null data gets this far
    // only with size 0 and gives an empty value.
    const RegistryValue value{std::string(name), type, std::string(data ? data : "", size)};
    return updateTree([&](RegistryTree& tree, bool& changed) {
        // Checked inside the change, so the key cannot vanish between this test and the write.
        if (!tree.hasKey(*keyPath))
            return reg::kKeyDeleted;
        const RegistryValue* existing = tree.findValue(*keyPath, name);
        // Writing the same type and bytes again leaves changed false, so the tree need not be
        // stored.
        changed = !existing || existing->type != value.type || existing->data != value.data;
        if (changed)
            tree.setValue(*keyPath, value);
        return reg::kSuccess;
    });
}

std::int32_t TreeRegistry::closeKey(RegKey key)
{
    // The root was never in the table, and closing it leaves it usable. A second close of an
    // ordinary handle gives kInvalidHandle.
    if (key == reg::kCurrentUser)
        return reg::kSuccess;
    std::lock_guard lock(m_mutex);
    return m_openKeys.erase(key) > 0 ? reg::kSuccess : reg::kInvalidHandle;
}

} // namespace kestrova
