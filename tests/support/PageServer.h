#pragma once

// A small web server on 127.0.0.1 for the news pane tests: answers every
// request with one page, or with what is set for its path, and writes down
// the paths asked for.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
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
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listening = m_server.listen(QHostAddress::LocalHost, port);
    }

    /// Answers `path` with `body` (a null one: 404) as `type`.
    void set(const QByteArray& path, QByteArray body, QByteArray type = "text/html; charset=utf-8")
    {
        m_answers.insert(path, {Kind::Whole, std::move(body), std::move(type)});
    }
    /// Sends requests for `path` to `location`.
    void setRedirect(const QByteArray& path, QByteArray location)
    {
        m_answers.insert(path, {Kind::Redirect, std::move(location), {}});
    }
    /// Takes requests for `path` and never answers them.
    void setSilent(const QByteArray& path) { m_answers.insert(path, {Kind::Silent, {}, {}}); }
    /// Answers `path` with `start`, then with `start` again and again, without
    /// a length, for as long as the client reads.
    void setEndless(const QByteArray& path, QByteArray start)
    {
        m_answers.insert(path, {Kind::Endless, std::move(start), "application/octet-stream"});
    }

    quint16 port() const { return m_server.serverPort(); }
    /// The paths asked for so far, in order.
    const QList<QByteArray>& requests() const { return m_requests; }
    /// Whether every endless answer begun has been closed by its client. A
    /// client that stopped reading fills the socket and is never written to
    /// again: one more byte, sent now, finds out where the system (wine) has
    /// not said so by itself.
    bool endlessAnswersClosed()
    {
        bool closed = true;
        for (const QPointer<QTcpSocket>& socket : m_endless) {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState)
                continue;
            socket->write(" ", 1);
            socket->flush();
            closed = closed && socket->state() != QAbstractSocket::ConnectedState;
        }
        return closed;
    }

    bool listening = false;

private:
    enum class Kind { Whole, Silent, Endless, Redirect };
    struct Answer {
        Kind kind = Kind::Whole;
        QByteArray body;
        QByteArray type;
    };

    void answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        if (socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QByteArray path = request.split(' ').value(1);
        m_requests.append(path);
        const Answer answer = m_answers.value(path, {Kind::Whole, m_page, "text/html; charset=utf-8"});
        switch (answer.kind) {
        case Kind::Silent:
            return;
        case Kind::Endless: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + answer.type +
                          "\r\nConnection: close\r\n\r\n");
            const QByteArray piece = answer.body;
            // A little ahead of the reader, never the whole.
            const auto more = [socket, piece] {
                while (socket->state() == QAbstractSocket::ConnectedState &&
                       socket->bytesToWrite() < 256 * 1024)
                    socket->write(piece);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            m_endless.append(socket);
            return;
        }
        case Kind::Redirect:
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + answer.body +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        case Kind::Whole:
            socket->write("HTTP/1.1 " + QByteArray(answer.body.isNull() ? "404 Not Found" : "200 OK") +
                          "\r\nContent-Type: " + answer.type +
                          "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + answer.body);
            socket->disconnectFromHost();
            return;
        }
    }

    QTcpServer m_server;
    QByteArray m_page;
    QHash<QByteArray, Answer> m_answers;
    QList<QByteArray> m_requests;
    QList<QPointer<QTcpSocket>> m_endless;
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
