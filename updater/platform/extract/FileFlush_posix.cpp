#include "FileFlush.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova::updater {

bool flushToDisk(const std::filesystem::path& path)
{
    // Read access is enough for fsync, also on a read-only file or a folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

} // namespace kestrova::updater
