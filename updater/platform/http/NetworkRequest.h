#pragma once

#include "ResponseSink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace kestrova::updater {

/// One GET from start to end: owns its reply and its timers, feeds the body
/// to its sink and finishes itself exactly once. Once it has ended (or been
/// abandoned) no signal of its reply reaches it any more, so nothing in here
/// has to ask whether the reply is still there.
class NetworkRequest final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkRequest)

public:
    struct Limits {
        std::chrono::milliseconds connectTimeout;
        std::chrono::milliseconds idleTimeout;
        /// Ends the request however slowly the server sends; none for patches.
        std::optional<std::chrono::milliseconds> deadline;
        int maximumRedirects;
        qint64 readBufferSize;
        /// The User-Agent header; Qt's own when empty.
        QByteArray userAgent;
    };

    /// `ended` runs once, right before the sink reports, with the failure
    /// when the request failed. The request is a child of `manager`, and so
    /// is deleted with it at the latest.
    NetworkRequest(QNetworkAccessManager& manager, const Limits& limits, std::unique_ptr<ResponseSink> sink,
                   std::function<void(const std::optional<TransferFailure>&)> ended);
    ~NetworkRequest() override;

    /// Sends the request; a bad address fails from the event loop.
    void start(const std::string& url);

    /// Fails from the event loop without sending anything.
    void failSoon(TransferFailure failure);

    /// Stops without telling anyone; the sink closes what it holds.
    void abandon();

private:
    void send();
    void readAvailable();
    void replyFinished();
    void redirected(const QUrl& target);
    void timedOut(const char* what);
    void noteActivity();
    /// Asks the sink about the answer once. Anything but Accepted means no
    /// body flows: the request has ended (Failed), asked again (StartOver) or
    /// leaves a refusal to its caller (Refused).
    Acceptance::Kind judgeAnswer();
    void end(const std::optional<TransferFailure>& failure);
    void stop();
    void dropReply();

    QNetworkAccessManager& m_manager;
    Limits m_limits;
    std::unique_ptr<ResponseSink> m_sink;
    std::function<void(const std::optional<TransferFailure>&)> m_ended;
    std::string m_url;
    QNetworkReply* m_reply = nullptr;
    QTimer m_connectTimer;
    QTimer m_idleTimer;
    QTimer m_deadlineTimer;
    QElapsedTimer m_lastActivity;
    QByteArray m_buffer;
    bool m_finished = false;
    bool m_accepted = false;
    std::optional<qint64> m_declared; ///< Content-Length of the accepted answer
    qint64 m_body = 0;                ///< bytes of the accepted answer's body taken so far
};

} // namespace kestrova::updater
