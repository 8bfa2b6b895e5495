// The operator's private key file: created new, readable by its owner only.
#pragma once

#include <filesystem>
#include <string>

namespace kestrova::tools {

/// Creates `file`, which must not exist yet, readable and writable by its
/// owner only, and writes `text` into it. False with a Spanish `error` when
/// the file exists or cannot be written; an existing file is never touched.
bool writeSecretFile(const std::filesystem::path& file, const std::string& text, std::string& error);

} // namespace kestrova::tools
