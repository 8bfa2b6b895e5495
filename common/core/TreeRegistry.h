#pragma once

#include "RegistryBackend.h"
#include "RegistryTree.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova {

/// The registry operations over a RegistryTree kept somewhere else (memory,
/// a file): handles, paths and the Windows result codes live here, the
/// keeping in the subclass. Only the current user's hive is a root.
class TreeRegistry : public RegistryBackend {
public:
    std::int32_t openKey(RegKey root, std::string_view path, std::uint32_t access, RegKey& key) override;
    std::int32_t createKey(RegKey root, std::string_view path, RegKey& key) override;
    std::int32_t queryValue(RegKey key, std::string_view name, std::uint32_t* type, char* data,
                            std::uint32_t* size) override;
    std::int32_t setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                          std::uint32_t size) override;
    std::int32_t closeKey(RegKey key) override;

protected:
    /// A change to the kept tree: returns a Windows result code and sets
    /// `changed` when the tree must be stored again.
    using TreeChange = std::function<std::int32_t(RegistryTree& tree, bool& changed)>;

    /// Fills `tree` with the current content; returns a Windows result code.
    virtual std::int32_t readTree(RegistryTree& tree) = 0;
    /// Applies `change` to the current content and keeps the result, as one
    /// step no other writer can come between; returns the change's result or
    /// a Windows error code of its own.
    virtual std::int32_t updateTree(const TreeChange& change) = 0;

private:
    std::optional<std::string> pathOf(RegKey key) const;
    std::int32_t resolve(RegKey root, std::string_view path, std::string& fullPath) const;
    RegKey registerHandle(std::string fullPath);

    mutable std::mutex m_mutex;
    std::map<RegKey, std::string> m_openKeys;
    RegKey m_nextHandle = 1;
};

/// A TreeRegistry kept in memory only: a stand-in store for tests.
class MemoryRegistry final : public TreeRegistry {
public:
    RegistryTree& tree() { return m_tree; }

protected:
    std::int32_t readTree(RegistryTree& tree) override
    {
        tree = m_tree;
        return reg::kSuccess;
    }
    std::int32_t updateTree(const TreeChange& change) override
    {
        bool changed = false;
        return change(m_tree, changed);
    }

private:
    RegistryTree m_tree;
};

} // namespace kestrova
