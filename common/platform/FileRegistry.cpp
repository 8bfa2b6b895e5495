#include "FileRegistry.h"

#include "AtomicFile.h"
#include "RegFile.h"
#include "RegularFile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrova {

namespace {

/// Holds an exclusive lock on `path` (created when missing) for its lifetime.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            return;
        // Not through a planted link, and never a FIFO or a device.
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~ExclusiveFileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::filesystem::path siblingWithSuffix(const std::filesystem::path& file, const std::string& suffix)
{
    auto name = file.filename();
    name += suffix;
    return file.parent_path() / name;
}

/// A store holds a handful of settings; a file far larger than any store
/// could be is refused rather than read into memory.
constexpr std::uintmax_t kLargestStore = 4 * 1024 * 1024;

/// Reads the file's bytes; a missing file is an empty store. A link, a FIFO
/// or a device in its place is refused, without waiting on it.
std::int32_t readStoreBytes(const std::filesystem::path& file, std::string& bytes)
{
    RegularFileContent content = readRegularFile(file, kLargestStore);
    if (content.status == RegularFileStatus::Missing) {
        bytes.clear();
        return reg::kSuccess;
    }
    if (content.status != RegularFileStatus::Read)
        return reg::kAccessDenied;
    bytes = std::move(content.bytes);
    return reg::kSuccess;
}

/// Keeps the bytes of a file that was not fully understood under a name of
/// their own, so replacing the file loses nothing a person could recover.
bool keepDamagedCopy(const std::filesystem::path& file, const std::string& bytes)
{
    const auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto copy =
        siblingWithSuffix(file, ".damaged-" + std::to_string(stamp) + "-" + std::to_string(::getpid()));
    return writeFileAtomically(copy, bytes);
}

} // namespace

FileRegistry::FileRegistry(std::filesystem::path file) : m_file(std::move(file)) {}

std::int32_t FileRegistry::readTree(RegistryTree& tree)
{
    std::string bytes;
    if (const auto result = readStoreBytes(m_file, bytes); result != reg::kSuccess)
        return result;
    tree = parseRegFile(bytes).tree;
    return reg::kSuccess;
}

std::int32_t FileRegistry::updateTree(const TreeChange& change)
{
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    if (error)
        return reg::kAccessDenied;
    const ExclusiveFileLock lock(siblingWithSuffix(m_file, ".lock"));
    if (!lock.held())
        return reg::kAccessDenied;

    std::string bytes;
    if (const auto result = readStoreBytes(m_file, bytes); result != reg::kSuccess)
        return result;
    RegFileContent content = parseRegFile(bytes);
    bool changed = false;
    const std::int32_t result = change(content.tree, changed);
    if (result != reg::kSuccess || !changed)
        return result;
    if (!content.complete() && !keepDamagedCopy(m_file, bytes))
        return reg::kRegistryCorrupt;
    if (!writeFileAtomically(m_file, formatRegFile(content.tree)))
        return reg::kAccessDenied;
    return reg::kSuccess;
}

std::filesystem::path defaultRegistryFile()
{
    std::filesystem::path base;
    // Relative values are to be ignored, as the XDG base directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : "/";
        }
        base = std::filesystem::path(home) / ".config";
    }
    return base / "kestrova" / "registry.reg";
}

} // namespace kestrova
