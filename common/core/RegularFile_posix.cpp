#include "RegularFile.h"

#include <cerrno>
#include <cstring>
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

OpenedRegularFile openRegularFileForWriting(const std::filesystem::path& file)
{
    using Status = OpenedRegularFile::Status;
    // O_NOFOLLOW: a link in its place fails (ELOOP), whether or not its
    // target exists. O_NONBLOCK: a FIFO opens at once instead of waiting for
    // a reader, and is refused below.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        return {error == ELOOP ? Status::NotRegular : Status::Failed, -1, std::strerror(error)};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {Status::NotRegular, -1, "no es un archivo normal"};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return {Status::Failed, -1, std::strerror(error)};
    }
    return {Status::Opened, fd, {}};
}

void closeFileDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

NewFileStatus writeNewFile(const std::filesystem::path& file, std::string_view bytes)
{
    // O_EXCL with O_CREAT fails on any name that exists, a link included
    // (never followed); O_NOFOLLOW says the same once more.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST || errno == ELOOP ? NewFileStatus::Taken : NewFileStatus::Failed;
    bool written = true;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            written = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    written = ::close(fd) == 0 && written;
    if (!written)
        ::unlink(file.c_str()); // the file this call created, nobody else's
    return written ? NewFileStatus::Written : NewFileStatus::Failed;
}

} // namespace kestrova
