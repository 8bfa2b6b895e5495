/*
 * Holds the lock as a non-blocking exclusive flock on a descriptor kept in m_handle, where -1
 * means none is held.
 */
#include "StagingLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrova::updater {

void StagingLock::release()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle)); // closing lets go of the lock
    m_handle = -1;
}

StagingLock::~StagingLock()
{
    release();
}

bool StagingLock::acquire(const std::filesystem::path& file)
{
    // O_NOFOLLOW refuses a symbolic link at that name; O_CLOEXEC keeps a program started meanwhile
    // from inheriting the descriptor and, with it, the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

} // namespace kestrova::updater
