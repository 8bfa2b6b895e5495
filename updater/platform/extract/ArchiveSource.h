// The bytes of an archive as the reading library asks for them: a complete file, or a download as it grows.
#pragma once

#include "SharedFileReader.h"

#include <archive.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// Where a reader of libarchive takes its bytes from. One callback serves
/// every kind of source; a source that can seek also lets the reader jump.
class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    /// Opens `reader` on this source, which must outlive its use; the
    /// library's status.
    int attach(archive* reader);

protected:
    ArchiveSource() = default;
    /// Makes the bytes from `position` on available at `*buffer`: how many,
    /// 0 at the end, -1 on an error.
    virtual std::int64_t bytesFrom(std::uint64_t position, const void** buffer) = 0;
    /// The whole size, for a source that can seek; nothing for one that cannot.
    virtual bool seekable() const = 0;
    virtual std::uint64_t size() const { return 0; }

private:
    static la_ssize_t read(archive*, void* data, const void** buffer);
    static la_int64_t seek(archive*, void* data, la_int64_t offset, int whence);
    static la_int64_t skip(archive*, void* data, la_int64_t request);

    std::uint64_t m_position = 0; // from the start the reader sees
};

/// A complete archive file, read through a window of it kept in memory:
/// reading header after header, each a seek and a short read, then mostly
/// costs no call to the system. Data is read a window at a time.
class CompleteArchive final : public ArchiveSource {
public:
    CompleteArchive() = default;
    bool open(const std::filesystem::path& file);

    /// `size` bytes from `offset` (fewer at the file's end), valid until the
    /// next call. Not for a source attached to a reader.
    std::string_view bytesAt(std::uint64_t offset, std::size_t size);

    /// From now on a reader attached to this source sees the file from
    /// `offset` on, as if it started there (a local header, for a reader
    /// going header by header). The window stays.
    void startAt(std::uint64_t offset) { m_start = offset; }

private:
    static constexpr std::size_t kWindow = 256 * 1024;

    std::int64_t bytesFrom(std::uint64_t position, const void** buffer) override;
    bool seekable() const override { return true; }
    std::uint64_t size() const override { return m_size > m_start ? m_size - m_start : 0; }
    bool holds(std::uint64_t offset, std::size_t size) const;
    void fill(std::uint64_t offset);

    SharedFileReader m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_start = 0; // what a reader sees as its first byte
    std::vector<char> m_window = std::vector<char>(kWindow);
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
    bool m_failed = false; // the last fill could not read
};

/// A download while it is being written: a read past what has arrived waits
/// for more, until the download is complete or the source is stopped. Told
/// of the download's progress from another thread.
class GrowingArchive final : public ArchiveSource {
public:
    GrowingArchive() = default;
    bool open(const std::filesystem::path& download) { return m_file.open(download); }

    void bytesArrived(std::int64_t bytes);
    void complete();
    /// Every read from now on fails; a reader waiting for bytes returns.
    void stop();

    /// How far the download is, as last told.
    struct Progress {
        std::int64_t available = 0;
        bool complete = false;
        bool stopped = false;
    };
    /// Waits up to `timeout` for the download to be complete or the source
    /// stopped, then says how far it is.
    Progress waitForEnd(std::chrono::milliseconds timeout);
    bool stopped() const { return m_stopped; }
    /// How many bytes the download was last said to hold.
    std::int64_t arrived()
    {
        const std::lock_guard lock(m_mutex);
        return m_available;
    }

private:
    std::int64_t bytesFrom(std::uint64_t position, const void** buffer) override;
    bool seekable() const override { return false; }

    SharedFileReader m_file;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::int64_t m_available = 0; // guarded by m_mutex
    bool m_complete = false;      // guarded by m_mutex
    std::atomic<bool> m_stopped{false};
    std::vector<char> m_buffer = std::vector<char>(1 << 20);
};

} // namespace kestrova::updater
