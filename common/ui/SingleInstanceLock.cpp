#include "SingleInstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace kestrova {

SingleInstanceLock::SingleInstanceLock(const QString& program, const QString& path)
{
    // One copy per installation: copies in other game folders run side by side.
    QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QFileInfo(path).absoluteFilePath();
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_fileName =
        QDir(lockFolder()).filePath(QStringLiteral("%1-%2.lock").arg(program, QString::fromLatin1(id)));
    m_lock = std::make_unique<QLockFile>(m_fileName);
    // Only a dead owner makes a lock stale, never its age: the launcher may run for hours.
    m_lock->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::tryAcquire()
{
    QDir().mkpath(lockFolder());
    return m_lock->tryLock(0);
}

} // namespace kestrova
