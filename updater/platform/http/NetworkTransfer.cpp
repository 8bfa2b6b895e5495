/*
 * Runs one HTTP operation at a time. Each public operation first tears down the one before, builds
 * the sink for its kind of body and passes it to begin(), which creates the request that feeds it.
 * Downloads and ranges open their sink beforehand, and a refusal goes along to begin() instead of
 * back to the caller. The current request and the last failure are the shared state: teardown()
 * clears both, and the callback given to the request updates them when it ends.
 */
#include "NetworkTransfer.h"

#include "FileSink.h"
#include "NetworkRequest.h"
#include "ProbeSink.h"
#include "RangeSink.h"
#include "TextSink.h"

namespace kestrova::updater {

NetworkTransfer::NetworkTransfer(QObject* parent) : NetworkTransfer(Limits{}, parent) {}

NetworkTransfer::NetworkTransfer(const Limits& limits, QObject* parent) : QObject(parent), m_limits(limits) {}

NetworkTransfer::~NetworkTransfer()
{
    teardown();
}

void NetworkTransfer::probe(const std::string& url, const std::filesystem::path& file,
                            std::function<void()> done)
{
    teardown();
    // `done` takes no argument, so the caller learns the outcome from the presence of the file or
    // from lastFailure().
    begin(url, std::make_unique<ProbeSink>(file, m_limits.maximumProbeSize, std::move(done)),
          m_limits.smallFetchDeadline);
}

void NetworkTransfer::fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done)
{
    teardown();
    begin(url, std::make_unique<TextSink>(m_limits.maximumTextSize, std::move(done)),
          m_limits.smallFetchDeadline);
}

void NetworkTransfer::startDownload(const std::string& url, const std::filesystem::path& file,
                                    const std::optional<ResumePoint>& resume,
                                    std::optional<std::int64_t> maximumLength, DownloadListener& listener)
{
    teardown();
    auto sink = std::make_unique<FileSink>(file, resume, maximumLength, listener);
    // Has to come before the move into begin(), which leaves `sink` empty.
    const auto refusal = sink->open();
    // Patch downloads have only the idle timeout: a slow link is legitimate there.
    begin(url, std::move(sink), std::nullopt, refusal);
}

void NetworkTransfer::fetchRange(const RangeRequest& request, std::function<void(const RangeAnswer&)> done)
{
    teardown();
    auto sink = std::make_unique<RangeSink>(request, m_limits.maximumRangeInMemory, std::move(done));
    const auto refusal = sink->open();
    // Like a patch download, only the idle timeout: a range may be a large
    // directory on a slow link, and its length is bounded.
    begin(request.url, std::move(sink), std::nullopt, refusal);
}

void NetworkTransfer::fetchRangeToFile(const RangeRequest& request, const std::filesystem::path& file,
                                       std::function<void(const RangeAnswer&)> done)
{
    teardown();
    auto sink = std::make_unique<RangeSink>(request, file, std::move(done));
    const auto refusal = sink->open();
    begin(request.url, std::move(sink), std::nullopt, refusal);
}

void NetworkTransfer::cancel()
{
    teardown();
}

void NetworkTransfer::setUserAgent(const std::string& userAgent)
{
    m_userAgent = QByteArray::fromStdString(userAgent);
}

void NetworkTransfer::begin(const std::string& url, std::unique_ptr<ResponseSink> sink,
                            std::optional<std::chrono::milliseconds> deadline,
                            const std::optional<TransferFailure>& refusal)
{
    // Filled by position: the connect and idle timeouts have the same type, so swapping them would
    // compile unnoticed.
    const NetworkRequest::Limits limits{m_limits.connectTimeout,   m_limits.idleTimeout,    deadline,
                                        m_limits.maximumRedirects, m_limits.readBufferSize, m_userAgent};
    auto* request = new NetworkRequest(m_manager, limits, std::move(sink),
                                       [this](const std::optional<TransferFailure>& failure) {
                                           // Set before the sink reports, so its caller can read it.
                                           m_lastFailure = failure;
                                           // The request itself runs this callback, so a plain
                                           // delete would destroy it under its own feet.
                                           if (m_request)
                                               m_request->deleteLater();
                                           // An operation started from the sink's report then
                                           // finds no finished request to abandon in teardown().
                                           m_request = nullptr;
                                       });
    // Stored before the request starts, since the callback frees it through m_request.
    m_request = request;
    if (refusal)
        request->failSoon(*refusal);
    else
        request->start(url);
}

void NetworkTransfer::teardown()
{
    // Cleared even when nothing is running, so a new operation does not show the failure of an
    // earlier one; cancel() forgets it too.
    m_lastFailure.reset();
    if (m_request) {
        // Abandoned from inside one of its own callbacks at times: it goes
        // once the event loop is back.
        m_request->abandon();
        m_request->deleteLater();
        // The object lives on until the event loop deletes it, and the QPointer would point to it
        // until then: a second teardown() would abandon it again.
        m_request = nullptr;
    }
}

} // namespace kestrova::updater
