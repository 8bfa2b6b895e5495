#pragma once

#include "UpdateInterfaces.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrova::updater {

class NetworkRequest;
class ResponseSink;

/// The update check's HTTP client on Qt Network. Every operation runs on the
/// caller's event loop and reports through its callback from there; nothing
/// waits by spinning. Each operation is one NetworkRequest that owns its reply
/// and writes into a sink of its kind (probe copy, capped text, file); bodies
/// go to disk as they arrive, through a read buffer of bounded size.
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
        /// Largest range fetchRange holds in memory.
        qint64 maximumRangeInMemory = kMaximumRangeInMemory;
    };

    explicit NetworkTransfer(QObject* parent = nullptr);
    explicit NetworkTransfer(const Limits& limits, QObject* parent = nullptr);
    ~NetworkTransfer() override;

    void probe(const std::string& url, const std::filesystem::path& file,
               std::function<void()> done) override;
    void fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done) override;
    void startDownload(const std::string& url, const std::filesystem::path& file,
                       const std::optional<ResumePoint>& resume, std::optional<std::int64_t> maximumLength,
                       DownloadListener& listener) override;
    void fetchRange(const RangeRequest& request, std::function<void(const RangeAnswer&)> done) override;
    void fetchRangeToFile(const RangeRequest& request, const std::filesystem::path& file,
                          std::function<void(const RangeAnswer&)> done) override;
    void cancel() override;
    void setUserAgent(const std::string& userAgent) override;
    std::optional<TransferFailure> lastFailure() const override { return m_lastFailure; }

private:
    void begin(const std::string& url, std::unique_ptr<ResponseSink> sink,
               std::optional<std::chrono::milliseconds> deadline,
               const std::optional<TransferFailure>& refusal = std::nullopt);
    void teardown();

    Limits m_limits;
    QByteArray m_userAgent;
    QNetworkAccessManager m_manager;
    QPointer<NetworkRequest> m_request;
    std::optional<TransferFailure> m_lastFailure;
};

} // namespace kestrova::updater
