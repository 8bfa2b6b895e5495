#pragma once

#include "TreeRegistry.h"

#include <filesystem>

namespace kestrova {

/// The registry kept in one .reg text file, shared by every program of the
/// user. Each write reads the file, changes it and replaces it atomically
/// while holding an exclusive lock on a lock file beside it, so writers never
/// lose each other's values. A file that cannot be fully understood is read
/// as far as it can be, and copied beside itself before it is ever replaced.
/// Reading never creates anything.
class FileRegistry final : public TreeRegistry {
public:
    explicit FileRegistry(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

protected:
    std::int32_t readTree(RegistryTree& tree) override;
    std::int32_t updateTree(const TreeChange& change) override;

private:
    std::filesystem::path m_file;
};

/// ${XDG_CONFIG_HOME:-$HOME/.config}/kestrova/registry.reg
std::filesystem::path defaultRegistryFile();

} // namespace kestrova
