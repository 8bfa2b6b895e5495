#pragma once

#include "ResponseSink.h"

#include <QByteArray>
#include <QFile>

#include <filesystem>
#include <functional>
#include <optional>

namespace kestrova::updater {

/// The exact bytes of a range request (Transfer::fetchRange and
/// fetchRangeToFile), in memory or streamed into a file. Judges the answer
/// at its headers: a whole file (a server without ranges, or a changed file
/// answering If-Range) or a partial answer for other bytes ends the request
/// before a byte of its body is taken.
class RangeSink final : public ResponseSink {
public:
    /// In memory; refuses ranges longer than `maximumInMemory`.
    RangeSink(RangeRequest request, qint64 maximumInMemory, std::function<void(const RangeAnswer&)> done);
    /// Streamed into `file`.
    RangeSink(RangeRequest request, const std::filesystem::path& file,
              std::function<void(const RangeAnswer&)> done);

    /// Checks the request and opens the file before anything is asked for.
    std::optional<TransferFailure> open();

    void prepare(QNetworkRequest& request) override;
    Acceptance accept(const ResponseHead& head) override;
    std::optional<TransferFailure> add(const char* data, qint64 size) override;
    std::optional<TransferFailure> complete() override;
    void close(const std::optional<TransferFailure>& failure) override;
    void report(const std::optional<TransferFailure>& failure) override;

private:
    Acceptance endWith(RangeAnswer::Kind kind, std::string why);

    RangeRequest m_request;
    std::optional<std::filesystem::path> m_path;
    qint64 m_maximumInMemory = 0;
    std::function<void(const RangeAnswer&)> m_done;
    QFile m_file;
    QByteArray m_body;
    RangeAnswer m_answer;
    /// Set when the headers alone ended the request (NoRanges, Changed, BadRange).
    std::optional<RangeAnswer::Kind> m_verdict;
};

} // namespace kestrova::updater
