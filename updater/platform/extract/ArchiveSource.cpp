/*
 * Feeds libarchive through callbacks that share one read position: reads and skips move it
 * forward, seeks set it. Each source turns that position into bytes in bytesFrom. The complete
 * file answers from a window in memory, which fill replaces when the wanted bytes lie outside it.
 * The growing download tries the file first and sleeps only when nothing is there yet, until
 * another thread reports progress or the wait runs out.
 */
#include "ArchiveSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kestrova::updater {

int ArchiveSource::attach(archive* reader)
{
    m_position = 0;
    archive_read_set_callback_data(reader, this);
    archive_read_set_read_callback(reader, &ArchiveSource::read);
    // A source that cannot seek reports size 0, which seek and skip could not work with, so it
    // gets neither callback.
    if (seekable()) {
        archive_read_set_seek_callback(reader, &ArchiveSource::seek);
        archive_read_set_skip_callback(reader, &ArchiveSource::skip);
    }
    return archive_read_open1(reader);
}

la_ssize_t ArchiveSource::read(archive*, void* data, const void** buffer)
{
    auto& self = *static_cast<ArchiveSource*>(data);
    const std::int64_t got = self.bytesFrom(self.m_position, buffer);
    if (got > 0)
        self.m_position += static_cast<std::uint64_t>(got);
    return static_cast<la_ssize_t>(got);
}

la_int64_t ArchiveSource::seek(archive*, void* data, la_int64_t offset, int whence)
{
    auto& self = *static_cast<ArchiveSource*>(data);
    // Any other whence counts from the end: with size 1000, an offset of -22 gives 978, while
    // -1001 is refused because it lands before the start.
    const auto base = whence == SEEK_SET   ? la_int64_t{0}
                      : whence == SEEK_CUR ? static_cast<la_int64_t>(self.m_position)
                                           : static_cast<la_int64_t>(self.size());
    if (offset < -base)
        return ARCHIVE_FATAL;
    self.m_position = static_cast<std::uint64_t>(base + offset);
    return static_cast<la_int64_t>(self.m_position);
}

la_int64_t ArchiveSource::skip(archive*, void* data, la_int64_t request)
{
    auto& self = *static_cast<ArchiveSource*>(data);
    // The result may be less than asked: 10 bytes before the end, a request for 50 moves 10. A
    // negative request moves nothing.
    const std::uint64_t left = self.size() > self.m_position ? self.size() - self.m_position : 0;
    const auto skipped = std::min<std::uint64_t>(left, request > 0 ? static_cast<std::uint64_t>(request) : 0);
    self.m_position += skipped;
    return static_cast<la_int64_t>(skipped);
}

bool CompleteArchive::open(const std::filesystem::path& file)
{
    std::error_code error;
    m_size = std::filesystem::file_size(file, error);
    return !error && m_file.open(file);
}

bool CompleteArchive::holds(std::uint64_t offset, std::size_t size) const
{
    return offset >= m_windowStart && offset + size <= m_windowStart + m_windowLength;
}

void CompleteArchive::fill(std::uint64_t offset)
{
    // The window now begins at the wanted offset. A failed read leaves it empty, so the next call
    // for bytes reads the file again.
    m_windowStart = offset;
    m_windowLength = 0;
    const std::int64_t got = m_file.readAt(offset, m_window.data(), m_window.size());
    m_failed = got < 0;
    m_windowLength = got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::string_view CompleteArchive::bytesAt(std::uint64_t offset, std::size_t size)
{
    if (!holds(offset, size))
        fill(offset);
    if (offset < m_windowStart || offset > m_windowStart + m_windowLength)
        return {};
    const auto at = static_cast<std::size_t>(offset - m_windowStart);
    return std::string_view(m_window.data() + at, std::min(size, m_windowLength - at));
}

std::int64_t CompleteArchive::bytesFrom(std::uint64_t position, const void** buffer)
{
    // With m_start at 5000, the reader's position 0 is file offset 5000.
    position += m_start;
    if (!holds(position, 1)) {
        fill(position);
        if (m_failed)
            return -1;
        if (m_windowLength == 0)
            return 0;
    }
    const auto at = static_cast<std::size_t>(position - m_windowStart);
    *buffer = m_window.data() + at;
    return static_cast<std::int64_t>(m_windowLength - at);
}

void GrowingArchive::bytesArrived(std::int64_t bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_available = std::max(m_available, bytes);
    }
    m_wake.notify_all();
}

void GrowingArchive::complete()
{
    {
        const std::lock_guard lock(m_mutex);
        m_complete = true;
    }
    m_wake.notify_all();
}

void GrowingArchive::stop()
{
    {
        // Set under the lock although it is atomic: otherwise a waiter between testing its
        // condition and falling asleep could miss the wake-up.
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

GrowingArchive::Progress GrowingArchive::waitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, timeout, [this] { return m_stopped || m_complete; });
    return {m_available, m_complete, m_stopped};
}

std::int64_t GrowingArchive::bytesFrom(std::uint64_t position, const void** buffer)
{
    for (;;) {
        if (m_stopped)
            return -1;
        // Both are copied before the read. Were complete looked at afterwards, the last bytes
        // could arrive in between and an empty read be taken for the end.
        std::int64_t available = 0;
        bool complete = false;
        {
            const std::lock_guard lock(m_mutex);
            available = m_available;
            complete = m_complete;
        }
        const std::int64_t got = m_file.readAt(position, m_buffer.data(), m_buffer.size());
        if (got > 0) {
            *buffer = m_buffer.data();
            return got;
        }
        if (got < 0)
            return -1;
        if (complete)
            return 0;
        // Bytes said to be written before this read are missing: the file
        // is not the download any more.
        if (available > static_cast<std::int64_t>(position))
            return -1;
        std::unique_lock lock(m_mutex);
        // At position 4096 a report of 4096 bytes keeps it waiting, and 4097 wakes it. After 200
        // ms it reads again anyway, so bytes can be found before they are reported.
        m_wake.wait_for(lock, std::chrono::milliseconds(200), [this, position] {
            return m_stopped || m_complete || m_available > static_cast<std::int64_t>(position);
        });
    }
}

} // namespace kestrova::updater
