/*
 * Opens addresses and files through the desktop, starting executables directly as detached
 * processes.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace kestrova {

void QtShell::openUrl(const QString& address)
{
    if (address.trimmed().isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

bool QtShell::openFile(const QString& path, const QString& workingFolder)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    // The path is made absolute against this process's current folder, so workingFolder does not
    // affect which program is found.
    if (file.isFile() && file.isExecutable())
        return QProcess::startDetached(file.absoluteFilePath(), {}, workingFolder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

} // namespace kestrova
