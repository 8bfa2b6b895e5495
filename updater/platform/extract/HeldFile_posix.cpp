#include "HeldFile.h"

namespace kestrova::updater {

// An open file never stops a rename or a removal here: no program holds one.
std::optional<FileHolder> holderOf(const std::filesystem::path&)
{
    return std::nullopt;
}

} // namespace kestrova::updater
