#include "NetworkTransfer.h"

#include "DiskSpace.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

namespace kestrova::updater {

namespace {

QString toQString(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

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

} // namespace

NetworkTransfer::NetworkTransfer(QObject* parent) : NetworkTransfer(Limits{}, parent) {}

NetworkTransfer::NetworkTransfer(const Limits& limits, QObject* parent) : QObject(parent), m_limits(limits)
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

NetworkTransfer::~NetworkTransfer()
{
    teardown();
}

void NetworkTransfer::probe(const std::string& url, const std::filesystem::path& file,
                            std::function<void()> done)
{
    teardown();
    m_mode = Mode::Probe;
    m_probeDone = std::move(done);
    // The probe copy appears under its name only once the whole body is in.
    m_probeFile = std::make_unique<QSaveFile>(toQString(file));
    begin(url);
}

void NetworkTransfer::fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done)
{
    teardown();
    m_mode = Mode::Text;
    m_textDone = std::move(done);
    begin(url);
}

void NetworkTransfer::startDownload(const std::string& url, const std::filesystem::path& file,
                                    const std::optional<ResumePoint>& resume, DownloadListener& listener)
{
    teardown();
    m_mode = Mode::Download;
    m_listener = &listener;
    m_url = url;
    m_downloadFile.setFileName(toQString(file));
    m_resume =
        resume && resume->offset > 0 && m_downloadFile.size() == resume->offset ? resume : std::nullopt;
    // Bytes to go on from stay untouched until an answer says whether they
    // are kept; anything else is replaced at once.
    const auto mode = m_resume ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!m_downloadFile.open(mode | QIODevice::Unbuffered)) {
        failLater({TransferFailure::Kind::LocalFile, m_downloadFile.errorString().toStdString(),
                   TransferFailure::Reason::NotWritable});
        return;
    }
    begin(url);
}

void NetworkTransfer::cancel()
{
    teardown();
}

void NetworkTransfer::begin(const std::string& url)
{
    m_accepted = false;
    m_failed = false;
    m_declared.reset();
    m_written = 0;
    m_bodyStart = 0;
    m_text.clear();

    const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
        failLater({TransferFailure::Kind::Connection, "not an http or https address: " + url,
                   TransferFailure::Reason::BadAddress});
        return;
    }

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maximumRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bytes on disk must be the bytes the server declared: no transparent
    // decompression, whose sizes would not match Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_mode == Mode::Download && m_resume) {
        request.setRawHeader("Range", QByteArray::fromStdString(rangeRequestValue(m_resume->offset)));
        // A server that knows the file changed answers with all of it.
        if (!m_resume->validator.empty())
            request.setRawHeader("If-Range", QByteArray::fromStdString(m_resume->validator));
    }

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
    connect(m_reply, &QNetworkReply::downloadProgress, this, &NetworkTransfer::noteActivity);
    connect(m_reply, &QNetworkReply::readyRead, this, &NetworkTransfer::readAvailable);
    connect(m_reply, &QNetworkReply::redirected, this, &NetworkTransfer::redirected);
    connect(m_reply, &QNetworkReply::finished, this, &NetworkTransfer::replyFinished);
    m_connectTimer.start(m_limits.connectTimeout);
    m_lastActivity.start();
    m_idleTimer.start(m_limits.idleTimeout);
    // A server that sends one byte now and then never trips the idle timer.
    if (m_mode != Mode::Download)
        m_deadlineTimer.start(m_limits.smallFetchDeadline);
}

void NetworkTransfer::noteActivity()
{
    m_lastActivity.start();
}

void NetworkTransfer::redirected(const QUrl& target)
{
    const bool downgrade = m_reply && m_reply->url().scheme() == QLatin1String("https") &&
                           target.scheme() == QLatin1String("http");
    if (!isWebScheme(target) || downgrade) {
        failWith(TransferFailure::Kind::Connection, QStringLiteral("redirect refused: ") + target.toString());
        return;
    }
}

NetworkTransfer::Acceptance NetworkTransfer::acceptResponse()
{
    if (m_accepted)
        return Acceptance::Accepted;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 declared = length.toLongLong(&ok);
    const auto bodyLength =
        length.isValid() && ok && declared >= 0 ? std::optional<qint64>(declared) : std::nullopt;

    if (m_mode == Mode::Download && m_resume && (status == 206 || status == 416))
        return acceptResumed(status, bodyLength);
    // A partial answer to a request for the whole file cannot be used.
    if (status < 200 || status > 299 || status == 206)
        return Acceptance::Refused;
    m_accepted = true;
    m_declared = bodyLength;
    if (m_mode == Mode::Probe && !m_probeFile->open(QIODevice::WriteOnly)) {
        failWithFileError(*m_probeFile);
        return Acceptance::Refused;
    }
    if (m_mode == Mode::Download) {
        // The whole file comes again: whatever an earlier attempt left goes.
        if (m_downloadFile.size() > 0 && !(m_downloadFile.resize(0) && m_downloadFile.seek(0))) {
            failWithFileError(m_downloadFile);
            return Acceptance::Refused;
        }
        if (m_declared && !fitsOnDisk(*m_declared))
            return Acceptance::Refused;
        m_listener->downloadStarted({m_declared, 0, responseValidator()});
    }
    return m_failed ? Acceptance::Refused : Acceptance::Accepted;
}

NetworkTransfer::Acceptance NetworkTransfer::acceptResumed(int status, std::optional<qint64> bodyLength)
{
    const std::string validator = responseValidator();
    const auto total = status == 206
                           ? resumedTotal(*m_resume, m_reply->rawHeader("Content-Range").toStdString(),
                                          bodyLength, validator)
                           : std::nullopt; // 416: the bytes on disk reach past the file's end
    if (!total) {
        startOver();
        return Acceptance::StartedOver;
    }
    m_accepted = true;
    m_declared = bodyLength;
    m_bodyStart = m_written = m_resume->offset;
    if (!fitsOnDisk(*total - m_bodyStart))
        return Acceptance::Refused;
    if (!m_downloadFile.seek(m_bodyStart)) {
        failWithFileError(m_downloadFile);
        return Acceptance::Refused;
    }
    m_listener->downloadStarted({*total, m_bodyStart, validator});
    return m_failed ? Acceptance::Refused : Acceptance::Accepted;
}

bool NetworkTransfer::fitsOnDisk(qint64 bytes)
{
    if (bytes <= 0 || fitsWithReserve(std::filesystem::path(m_downloadFile.fileName().toStdU16String()),
                                      static_cast<std::uintmax_t>(bytes)))
        return true;
    failWith(TransferFailure::Kind::DiskFull, QStringLiteral("%1 more bytes would not fit").arg(bytes));
    return false;
}

std::string NetworkTransfer::responseValidator() const
{
    return resumeValidator(m_reply->rawHeader("ETag").toStdString(),
                           m_reply->rawHeader("Last-Modified").toStdString());
}

void NetworkTransfer::startOver()
{
    // The answer does not continue the bytes on disk: ask for the whole file.
    dropReply();
    m_resume.reset();
    begin(m_url);
}

void NetworkTransfer::readAvailable()
{
    noteActivity();
    if (!m_reply)
        return;
    const Acceptance acceptance = acceptResponse();
    if (acceptance == Acceptance::StartedOver)
        return;
    if (acceptance == Acceptance::Refused) {
        if (!m_reply)
            return;
        // A redirect's body is dropped; an error page ends the request at
        // once instead of filling the read buffer until the idle timeout.
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status <= 399) {
            m_reply->skip(m_reply->bytesAvailable());
            return;
        }
        return failWith({TransferFailure::Kind::Connection, "HTTP status " + std::to_string(status),
                         TransferFailure::Reason::HttpStatus, status});
    }
    if (m_buffer.isEmpty())
        m_buffer.resize(256 * 1024);
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const qint64 got = m_reply->read(m_buffer.data(), m_buffer.size());
        if (got <= 0)
            break;
        switch (m_mode) {
        case Mode::Probe:
            if (m_written + got > m_limits.maximumProbeSize)
                return failWith(TransferFailure::Kind::Connection, QStringLiteral("probe body too large"));
            if (m_probeFile->write(m_buffer.constData(), got) != got)
                return failWithFileError(*m_probeFile);
            break;
        case Mode::Text:
            if (m_text.size() + got > m_limits.maximumTextSize)
                return failWith(TransferFailure::Kind::Connection, QStringLiteral("text body too large"));
            m_text.append(m_buffer.constData(), got);
            break;
        case Mode::Download:
            // With a length the whole was measured when the answer came.
            if (!m_declared && !fitsOnDisk(got))
                return;
            if (m_downloadFile.write(m_buffer.constData(), got) != got)
                return failWithFileError(m_downloadFile);
            break;
        }
        m_written += got;
    }
    if (m_mode == Mode::Download && m_reply)
        m_listener->downloadProgress(m_written);
}

void NetworkTransfer::replyFinished()
{
    if (!m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError && !isRangeRefusal()) {
        // Bytes that arrived before the break are kept for a later resume.
        if (m_mode == Mode::Download && m_accepted)
            readAvailable();
        if (!m_reply)
            return;
        // An error status Qt reports as an error is still the server's answer.
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400)
            return failWith({TransferFailure::Kind::Connection, "HTTP status " + std::to_string(status),
                             TransferFailure::Reason::HttpStatus, status});
        failWith({TransferFailure::Kind::Connection, m_reply->errorString().toStdString(),
                  reasonOf(m_reply->error())});
        return;
    }
    const Acceptance acceptance = acceptResponse();
    if (acceptance == Acceptance::StartedOver)
        return;
    if (acceptance == Acceptance::Refused) {
        if (!m_failed) {
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            failWith({TransferFailure::Kind::Connection, "HTTP status " + std::to_string(status),
                      TransferFailure::Reason::HttpStatus, status});
        }
        return;
    }
    readAvailable();
    if (!m_reply)
        return;
    // Qt may end a reply without an error when the server closes the
    // connection before the declared length: that body is cut, not complete.
    const qint64 body = m_written - m_bodyStart;
    if (m_declared && body != *m_declared)
        return failWith(
            {TransferFailure::Kind::Connection,
             QStringLiteral("body of %1 bytes, %2 declared").arg(body).arg(*m_declared).toStdString(),
             TransferFailure::Reason::ConnectionLost});
    succeed();
}

void NetworkTransfer::timedOut(const char* what)
{
    if (m_reply)
        failWith({TransferFailure::Kind::Connection, std::string("timeout: ") + what,
                  TransferFailure::Reason::TimedOut});
}

void NetworkTransfer::succeed()
{
    if (m_mode == Mode::Probe)
        m_probeFile->commit(); // a failed commit leaves no file, which is what the caller looks at
    if (m_mode == Mode::Download && !m_downloadFile.flush())
        return failWithFileError(m_downloadFile);
    end(std::nullopt);
}

void NetworkTransfer::failWith(TransferFailure::Kind kind, const QString& description)
{
    end(TransferFailure{kind, description.toStdString()});
}

void NetworkTransfer::failWith(TransferFailure failure)
{
    end(failure);
}

void NetworkTransfer::failWithFileError(const QFileDevice& file)
{
    // ENOSPC comes back as a resource error; anything else means the file or
    // its folder cannot be written.
    const auto reason = file.error() == QFileDevice::ResourceError ? TransferFailure::Reason::DiskFull
                                                                   : TransferFailure::Reason::NotWritable;
    end(TransferFailure{TransferFailure::Kind::LocalFile, file.errorString().toStdString(), reason});
}

void NetworkTransfer::end(const std::optional<TransferFailure>& failure)
{
    m_failed = m_failed || failure.has_value();
    const Mode mode = m_mode;
    const qint64 written = m_written;
    const std::optional<std::string> text = failure ? std::nullopt : std::optional(m_text.toStdString());
    auto probeDone = std::move(m_probeDone);
    auto textDone = std::move(m_textDone);
    DownloadListener* listener = m_listener;
    teardown();
    m_lastFailure = failure;
    // The callback may start the next operation at once: everything of this
    // one is gone by now.
    switch (mode) {
    case Mode::Probe:
        if (probeDone)
            probeDone();
        break;
    case Mode::Text:
        if (textDone)
            textDone(text);
        break;
    case Mode::Download:
        if (listener && failure)
            listener->downloadFailed(*failure);
        else if (listener)
            listener->downloadFinished(written);
        break;
    }
}

void NetworkTransfer::failLater(TransferFailure failure)
{
    // Failures found before any request still arrive from the event loop, as
    // the interface promises.
    m_failed = true;
    QTimer::singleShot(0, this, [this, failure, generation = m_generation] {
        if (generation == m_generation)
            failWith(failure);
    });
}

bool NetworkTransfer::isRangeRefusal() const
{
    // Qt reports "416 Range Not Satisfiable" as an error; for a resumed
    // download it only means the bytes on disk cannot be continued.
    return m_mode == Mode::Download && m_resume &&
           m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 416;
}

void NetworkTransfer::teardown()
{
    ++m_generation;
    m_lastFailure.reset();
    m_connectTimer.stop();
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    dropReply();
    if (m_probeFile) {
        m_probeFile->cancelWriting();
        m_probeFile.reset();
    }
    if (m_downloadFile.isOpen())
        m_downloadFile.close();
    m_resume.reset();
    m_listener = nullptr;
    m_probeDone = nullptr;
    m_textDone = nullptr;
}

void NetworkTransfer::dropReply()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        // A reply that already carries an error (an error status) is dropped
        // with its connection when deleted; aborting it again only warns.
        if (reply->error() == QNetworkReply::NoError)
            reply->abort();
        reply->deleteLater();
    }
}

} // namespace kestrova::updater
