#include "NetworkRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

namespace kestrova::updater {

namespace {

TransferFailure::Reason reasonOf(QNetworkReply::NetworkError error)
{
    using Reason = TransferFailure::Reason;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return Reason::Refused;
    case QNetworkReply::HostNotFoundError:
        return Reason::HostNotFound;
    case QNetworkReply::TimeoutError:
        return Reason::TimedOut;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Reason::ConnectionLost;
    default:
        return Reason::Unknown;
    }
}

bool isWebScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

int statusOf(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

TransferFailure statusFailure(int status)
{
    return {TransferFailure::Kind::Connection, "HTTP status " + std::to_string(status),
            TransferFailure::Reason::HttpStatus, status};
}

} // namespace

NetworkRequest::NetworkRequest(QNetworkAccessManager& manager, const Limits& limits,
                               std::unique_ptr<ResponseSink> sink,
                               std::function<void(const std::optional<TransferFailure>&)> ended)
    : QObject(&manager), m_manager(manager), m_limits(limits), m_sink(std::move(sink)),
      m_ended(std::move(ended))
{
    m_connectTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { timedOut("no connection"); });
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] { timedOut("deadline"); });
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        // Activity only stamps the time; the timer looks at the stamp when it
        // fires, so a fast transfer does not re-arm a timer per piece of data.
        const auto quiet = std::chrono::milliseconds(m_lastActivity.elapsed());
        if (quiet < m_limits.idleTimeout)
            m_idleTimer.start(m_limits.idleTimeout - quiet);
        else
            timedOut("no data");
    });
}

NetworkRequest::~NetworkRequest()
{
    abandon();
}

void NetworkRequest::start(const std::string& url)
{
    m_url = url;
    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty())
        return failSoon({TransferFailure::Kind::Connection, "not an http or https address: " + url,
                         TransferFailure::Reason::BadAddress});
    send();
    // A server that sends one byte now and then never trips the idle timer.
    if (m_limits.deadline)
        m_deadlineTimer.start(*m_limits.deadline);
}

void NetworkRequest::failSoon(TransferFailure failure)
{
    // Failures found before any request still arrive from the event loop, as
    // Transfer promises; a request deleted meanwhile takes its timer along.
    QTimer::singleShot(0, this, [this, failure = std::move(failure)] {
        if (!m_finished)
            end(failure);
    });
}

void NetworkRequest::abandon()
{
    if (m_finished)
        return;
    m_finished = true;
    stop();
    m_sink->close(TransferFailure{TransferFailure::Kind::Connection, "cancelled"});
}

void NetworkRequest::send()
{
    m_accepted = false;
    m_declared.reset();
    m_body = 0;

    QNetworkRequest request(QUrl(QString::fromStdString(m_url), QUrl::StrictMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maximumRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bytes on disk must be the bytes the server declared: no transparent
    // decompression, whose sizes would not match Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_limits.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, m_limits.userAgent);
    m_sink->prepare(request);

    m_reply = m_manager.get(request);
    m_reply->setReadBufferSize(m_limits.readBufferSize);
    connect(m_reply, &QNetworkReply::requestSent, this, [this] {
        m_connectTimer.stop();
        noteActivity();
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_connectTimer.stop();
        noteActivity();
    });
    connect(m_reply, &QNetworkReply::downloadProgress, this, &NetworkRequest::noteActivity);
    connect(m_reply, &QNetworkReply::readyRead, this, &NetworkRequest::readAvailable);
    connect(m_reply, &QNetworkReply::redirected, this, &NetworkRequest::redirected);
    connect(m_reply, &QNetworkReply::finished, this, &NetworkRequest::replyFinished);
    m_connectTimer.start(m_limits.connectTimeout);
    m_lastActivity.start();
    m_idleTimer.start(m_limits.idleTimeout);
}

void NetworkRequest::noteActivity()
{
    m_lastActivity.start();
}

void NetworkRequest::redirected(const QUrl& target)
{
    const bool downgrade =
        m_reply->url().scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http");
    if (!isWebScheme(target) || downgrade)
        end(TransferFailure{TransferFailure::Kind::Connection,
                            "redirect refused: " + target.toString().toStdString()});
}

Acceptance::Kind NetworkRequest::judgeAnswer()
{
    if (m_accepted)
        return Acceptance::Kind::Accepted;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 declared = length.toLongLong(&ok);
    ResponseHead head;
    head.status = statusOf(*m_reply);
    head.bodyLength =
        length.isValid() && ok && declared >= 0 ? std::optional<qint64>(declared) : std::nullopt;
    head.contentRange = m_reply->rawHeader("Content-Range").toStdString();
    head.validator = resumeValidator(m_reply->rawHeader("ETag").toStdString(),
                                     m_reply->rawHeader("Last-Modified").toStdString());

    const Acceptance acceptance = m_sink->accept(head);
    // Telling a listener that the body starts may have cancelled everything.
    if (m_finished)
        return Acceptance::Kind::Failed;
    switch (acceptance.kind) {
    case Acceptance::Kind::Accepted:
        m_accepted = true;
        m_declared = head.bodyLength;
        break;
    case Acceptance::Kind::StartOver:
        dropReply();
        send();
        break;
    case Acceptance::Kind::Failed:
        end(acceptance.failure);
        break;
    case Acceptance::Kind::Refused:
        break;
    }
    return acceptance.kind;
}

void NetworkRequest::readAvailable()
{
    noteActivity();
    switch (judgeAnswer()) {
    case Acceptance::Kind::Accepted:
        break;
    case Acceptance::Kind::Refused: {
        // A redirect's body is dropped; an error page ends the request at
        // once instead of filling the read buffer until the idle timeout.
        const int status = statusOf(*m_reply);
        if (status >= 300 && status <= 399)
            m_reply->skip(m_reply->bytesAvailable());
        else
            end(statusFailure(status));
        return;
    }
    default:
        return;
    }
    if (m_buffer.isEmpty())
        m_buffer.resize(256 * 1024);
    while (m_reply->bytesAvailable() > 0) {
        const qint64 got = m_reply->read(m_buffer.data(), m_buffer.size());
        if (got <= 0)
            break;
        if (const auto failure = m_sink->add(m_buffer.constData(), got))
            return end(failure);
        m_body += got;
    }
    m_sink->readingPaused();
}

void NetworkRequest::replyFinished()
{
    const int status = statusOf(*m_reply);
    if (m_reply->error() != QNetworkReply::NoError && !m_sink->takesErrorStatus(status)) {
        // Bytes that arrived before the break are kept for a later resume.
        if (m_accepted && m_sink->keepsPartialBody()) {
            readAvailable();
            if (m_finished)
                return;
        }
        // An error status Qt reports as an error is still the server's answer.
        if (status >= 400)
            return end(statusFailure(status));
        return end(TransferFailure{TransferFailure::Kind::Connection, m_reply->errorString().toStdString(),
                                   reasonOf(m_reply->error())});
    }
    switch (judgeAnswer()) {
    case Acceptance::Kind::Accepted:
        break;
    case Acceptance::Kind::Refused:
        return end(statusFailure(status));
    default:
        return;
    }
    readAvailable();
    if (m_finished)
        return;
    // Qt may end a reply without an error when the server closes the
    // connection before the declared length: that body is cut, not complete.
    if (m_declared && m_body != *m_declared)
        return end(TransferFailure{TransferFailure::Kind::Connection,
                                   "body of " + std::to_string(m_body) + " bytes, " +
                                       std::to_string(*m_declared) + " declared",
                                   TransferFailure::Reason::ConnectionLost});
    end(m_sink->complete());
}

void NetworkRequest::timedOut(const char* what)
{
    if (!m_finished)
        end(TransferFailure{TransferFailure::Kind::Connection, std::string("timeout: ") + what,
                            TransferFailure::Reason::TimedOut});
}

void NetworkRequest::end(const std::optional<TransferFailure>& failure)
{
    if (m_finished)
        return;
    m_finished = true;
    stop();
    m_sink->close(failure);
    if (m_ended)
        m_ended(failure);
    // The caller may start the next operation from here: everything of this
    // one is gone by now but the sink that reports.
    m_sink->report(failure);
}

void NetworkRequest::stop()
{
    m_connectTimer.stop();
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    dropReply();
}

void NetworkRequest::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    // A reply that already carries an error (an error status) is dropped
    // with its connection when deleted; aborting it again only warns.
    if (reply->error() == QNetworkReply::NoError)
        reply->abort();
    reply->deleteLater();
}

} // namespace kestrova::updater
