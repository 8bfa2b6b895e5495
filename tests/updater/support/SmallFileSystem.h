#pragma once

// A file system of a few MiB of its own (tmpfs), for the tests of a full
// disk. Mounting needs the right to mount (root, or a user namespace); where
// it is missing the tests that need one are skipped with the reason, as
// they are on Windows, which has no tmpfs.

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace kestrova::updater::testing {

class SmallFileSystem {
public:
#ifdef _WIN32
    explicit SmallFileSystem(std::uintmax_t) : m_whyNot("Windows no tiene tmpfs") {}
    ~SmallFileSystem() = default;
#else
    explicit SmallFileSystem(std::uintmax_t bytes)
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("kestrova-small-disk-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_path);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            m_mounted = true;
        else
            m_whyNot =
                "no se puede montar un tmpfs de prueba en " + m_path.string() + ": " + std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
#endif
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const
    {
        return m_mounted;
    }
    const std::string& whyNot() const
    {
        return m_whyNot;
    }
    const std::filesystem::path& path() const
    {
        return m_path;
    }
    std::uintmax_t available() const
    {
        return std::filesystem::space(m_path).available;
    }
    std::uintmax_t capacity() const
    {
        return std::filesystem::space(m_path).capacity;
    }

private:
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_whyNot;
};

} // namespace kestrova::updater::testing
