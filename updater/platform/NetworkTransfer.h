#pragma once

#include "UpdateInterfaces.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;

namespace kestrova::updater {

/// The update check's HTTP client on Qt Network. Every operation runs on the
/// caller's event loop and reports through its callback from there; nothing
/// waits by spinning. Bodies go to disk as they arrive, through a read buffer
/// of bounded size.
class NetworkTransfer final : public QObject, public Transfer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkTransfer)

public:
    struct Limits {
        /// A request that has not reached the server by then fails.
        std::chrono::milliseconds connectTimeout{15000};
        /// A response that sends nothing for this long fails.
        std::chrono::milliseconds idleTimeout{30000};
        /// Redirects followed for one request (http and https only).
        int maximumRedirects = 5;
        /// Bytes held between the socket and the file.
        qint64 readBufferSize = 512 * 1024;
        /// Largest body fetchText accepts.
        qint64 maximumTextSize = 64 * 1024;
        /// Largest body the probe stores: its copy is only looked for, never
        /// read, and a server must not be able to fill the disk through it.
        qint64 maximumProbeSize = 4 * 1024;
        /// The probe and fetchText end by then, however slowly the server
        /// sends. Patch downloads have only the idle timeout: a slow link is
        /// legitimate there.
        std::chrono::milliseconds smallFetchDeadline{30000};
    };

    explicit NetworkTransfer(QObject* parent = nullptr);
    explicit NetworkTransfer(const Limits& limits, QObject* parent = nullptr);
    ~NetworkTransfer() override;

    void probe(const std::string& url, const std::filesystem::path& file,
               std::function<void()> done) override;
    void fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done) override;
    void startDownload(const std::string& url, const std::filesystem::path& file,
                       const std::optional<ResumePoint>& resume, DownloadListener& listener) override;
    void cancel() override;
    std::optional<TransferFailure> lastFailure() const override { return m_lastFailure; }

private:
    enum class Mode { Probe, Text, Download };
    enum class Acceptance { Accepted, Refused, StartedOver };

    void begin(const std::string& url);
    Acceptance acceptResponse();
    Acceptance acceptResumed(int status, std::optional<qint64> bodyLength);
    std::string responseValidator() const;
    bool fitsOnDisk(qint64 bytes);
    bool isRangeRefusal() const;
    void startOver();
    void dropReply();
    void readAvailable();
    void replyFinished();
    void redirected(const QUrl& target);
    void timedOut(const char* what);
    void succeed();
    void failWith(TransferFailure::Kind kind, const QString& description);
    void failWith(TransferFailure failure);
    void failWithFileError(const QFileDevice& file);
    void end(const std::optional<TransferFailure>& failure);
    void teardown();
    void failLater(TransferFailure failure);
    void noteActivity();

    Limits m_limits;
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_connectTimer;
    QTimer m_idleTimer;
    QTimer m_deadlineTimer;
    QElapsedTimer m_lastActivity;

    Mode m_mode = Mode::Text;
    bool m_accepted = false;
    bool m_failed = false;
    quint64 m_generation = 0; ///< bumped whenever an operation ends, to void its queued failure
    qint64 m_written = 0;     ///< bytes in the file, counting those kept from an earlier attempt
    qint64 m_bodyStart = 0;   ///< where this answer's body starts in the file
    std::string m_url;
    std::optional<ResumePoint> m_resume;
    std::optional<qint64> m_declared; ///< Content-Length of the accepted response
    std::unique_ptr<QSaveFile> m_probeFile;
    QFile m_downloadFile;
    QByteArray m_text;
    QByteArray m_buffer;

    std::function<void()> m_probeDone;
    std::function<void(std::optional<std::string>)> m_textDone;
    DownloadListener* m_listener = nullptr;
    std::optional<TransferFailure> m_lastFailure;
};

} // namespace kestrova::updater
