#include "SecretFile.h"

#include "AtomicFile.h"
#include "Utf8Path.h"

namespace kestrova::tools {

// A new file under the operator's profile inherits the profile's access
// rules, which give it to its owner (and the administrators) only.
bool writeSecretFile(const std::filesystem::path& file, const std::string& text, std::string& error)
{
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ignored))) {
        error = kestrova::utf8FromPath(file) + " ya existe";
        return false;
    }
    return kestrova::writeFileAtomically(file, text, &error);
}

} // namespace kestrova::tools
