#pragma once

// A small web server on 127.0.0.1 for the news pane tests: answers every
// request with one page, or with the page set for its path.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace kestrova::testing {

class PageServer {
public:
    /// Listens on `port` (0: any free port); `page` answers every path without a page of its own.
    explicit PageServer(quint16 port, QByteArray page = {}) : m_page(std::move(page))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    const QByteArray page = m_pages.value(path, m_page);
                    socket->write("HTTP/1.1 " + QByteArray(page.isNull() ? "404 Not Found" : "200 OK") +
                                  "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listening = m_server.listen(QHostAddress::LocalHost, port);
    }

    void set(const QByteArray& path, QByteArray page) { m_pages.insert(path, std::move(page)); }
    quint16 port() const { return m_server.serverPort(); }

    bool listening = false;

private:
    QTcpServer m_server;
    QByteArray m_page;
    QHash<QByteArray, QByteArray> m_pages;
};

/// A port on 127.0.0.1 that nothing listens on (just now).
inline quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace kestrova::testing
