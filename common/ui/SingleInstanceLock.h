#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace kestrova {

/// Held by the running copy of a program for one installation. A copy that
/// crashed leaves its lock behind, but the next start sees that the owner is
/// gone and takes the lock over.
class SingleInstanceLock final {
public:
    /// The lock of `program` for the installation at `path` (its executable
    /// or its folder), in the user's own run-time folder.
    SingleInstanceLock(const QString& program, const QString& path);
    ~SingleInstanceLock();

    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    /// True when this process now holds the lock; false when another copy does.
    bool tryAcquire();

    const QString& fileName() const { return m_fileName; }

    /// The per-user folder that holds the lock files of this platform.
    static QString lockFolder();

private:
    QString m_fileName;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kestrova
