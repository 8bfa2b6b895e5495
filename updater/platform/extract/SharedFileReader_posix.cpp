/*
 * Reads at the offset each call names, through one descriptor that open() stores and the
 * destructor closes; pread moves no file position, so reads may come in any order.
 */
#include "SharedFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova::updater {

SharedFileReader::~SharedFileReader()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool SharedFileReader::open(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    m_handle = fd;
    return true;
}

std::int64_t SharedFileReader::readAt(std::uint64_t offset, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(m_handle), buffer, size, static_cast<off_t>(offset));
        // A signal that interrupts the read before any byte arrives only repeats it.
        if (got >= 0 || errno != EINTR)
            return got < 0 ? -1 : got;
    }
}

} // namespace kestrova::updater
