#include "RunningCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace kestrova::updater {

namespace {

const QByteArray showRequest = "mostrar\n";

QString socketName(const QString& folder)
{
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir(folder).absolutePath();
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("patchwarden-%1").arg(QString::fromLatin1(id));
}

} // namespace

RunningCopy::RunningCopy(const QString& applicationFolder, QObject* parent)
    : QObject(parent), m_name(socketName(applicationFolder))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Anything else on the socket is not ours to act on.
                if (socket->readAll().startsWith(showRequest))
                    emit showRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

bool RunningCopy::listen()
{
    if (m_server.listen(m_name))
        return true;
    // Only the holder of the folder's lock gets here: what is left under the
    // name belongs to a copy that is gone.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

bool RunningCopy::askToShow(std::chrono::milliseconds wait)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(static_cast<int>(wait.count())))
        return false;
    socket.write(showRequest);
    return socket.waitForBytesWritten(static_cast<int>(wait.count()));
}

} // namespace kestrova::updater
