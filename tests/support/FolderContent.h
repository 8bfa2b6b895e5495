// Test helpers over whole folders: every file with its bytes, and a path quoted for a POSIX shell.
#pragma once

#include "AtomicFile.h"

#include <filesystem>
#include <map>
#include <string>

namespace kestrova::testing {

/// The bytes of `file`, or a text saying it cannot be read.
inline std::string fileText(const std::filesystem::path& file)
{
    return kestrova::readWholeFile(file).value_or("<no se puede leer>");
}

/// Every file under `folder`, by its '/'-separated relative path, with its bytes.
inline std::map<std::string, std::string> contentOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).generic_string()] = fileText(entry.path());
    return files;
}

/// `path` in single quotes, for a command line run through sh.
inline std::string shellQuoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace kestrova::testing
