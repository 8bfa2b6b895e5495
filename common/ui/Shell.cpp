#include "Shell.h"

#include <QDesktopServices>
#include <QDir>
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

void QtShell::openFile(const QString& name)
{
    if (name.isEmpty())
        return;
    const QFileInfo file(QDir::current(), name);
    if (file.isFile() && file.isExecutable()) {
        // No working folder: the program inherits ours, as the shell would do.
        QProcess::startDetached(file.absoluteFilePath(), {});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

bool QtShell::startProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

} // namespace kestrova
