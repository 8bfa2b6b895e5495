#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

RegularFileContent readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {RegularFileStatus::Missing, {}};
        return {errno == ELOOP ? RegularFileStatus::NotRegular : RegularFileStatus::Failed, {}};
    }
    RegularFileContent content;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        content.status = RegularFileStatus::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        content.status = RegularFileStatus::NotRegular;
    } else if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        content.status = RegularFileStatus::TooLarge;
    } else {
        content.status = RegularFileStatus::Read;
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                content = {RegularFileStatus::Failed, {}};
                break;
            }
            if (got == 0)
                break;
            // The file may grow while it is read.
            if (content.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
                content = {RegularFileStatus::TooLarge, {}};
                break;
            }
            content.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return content;
}

} // namespace kestrova
