/*
 * Creates the file and settles its permissions before the text goes in, so the key is never on
 * disk under wider ones.
 */
#include "SecretFile.h"

#include "Utf8Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::tools {

bool writeSecretFile(const std::filesystem::path& file, const std::string& text, std::string& error)
{
    // O_EXCL makes the check and the creation one step, and refuses a symbolic link too.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = "no se puede crear " + kestrova::utf8FromPath(file) + " (ya existe o no hay permiso)";
        return false;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR); // whatever the umask says
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok)
        error = "no se puede escribir " + kestrova::utf8FromPath(file);
    return ok;
}

} // namespace kestrova::tools
