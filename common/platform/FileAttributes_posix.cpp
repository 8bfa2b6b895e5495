#include "FileAttributes.h"

namespace kestrova {

bool isHiddenOrSystemFile(const std::filesystem::path& file)
{
    // No attribute says so here; by convention a leading dot hides a file.
    return file.filename().native().starts_with('.');
}

bool markHidden(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error) && isHiddenOrSystemFile(path);
}

} // namespace kestrova
