#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace kestrova::launcher {

/// Held by the running copy of the launcher for one executable file. A copy
/// that crashed leaves its lock behind, but the next start sees that the
/// owner is gone and takes the lock over.
class SingleInstanceLock final {
public:
    /// The lock for the launcher at `executablePath`, in the user's own
    /// run-time folder.
    explicit SingleInstanceLock(const QString& executablePath);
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

} // namespace kestrova::launcher
