/*
 * Fetches one byte range into memory or a file and accepts nothing but that range. open() has to
 * succeed first, because add() writes to the file without opening it; accept() then compares
 * status, validator and Content-Range with the request, add() stops a body that runs too long and
 * complete() one that ended too soon. The answer is filled in along the way, and report() picks
 * its kind from the failure and the verdict left by accept().
 */
#include "RangeSink.h"

#include "ByteRanges.h"
#include "RegularFile.h"

#include <QNetworkRequest>

namespace kestrova::updater {

RangeSink::RangeSink(RangeRequest request, qint64 maximumInMemory,
                     std::function<void(const RangeAnswer&)> done)
    : m_request(std::move(request)), m_maximumInMemory(maximumInMemory), m_done(std::move(done))
{
}

RangeSink::RangeSink(RangeRequest request, const std::filesystem::path& file,
                     std::function<void(const RangeAnswer&)> done)
    : m_request(std::move(request)), m_path(file), m_done(std::move(done))
{
}

std::optional<TransferFailure> RangeSink::open()
{
    // A suffix range counts from the end, so `first` is checked only for the other kind.
    if (m_request.range.length <= 0 || (!m_request.range.suffix && m_request.range.first < 0))
        return TransferFailure{TransferFailure::Kind::Connection, "empty or negative range"};
    if (!m_path) {
        if (m_request.range.length > m_maximumInMemory)
            return TransferFailure{TransferFailure::Kind::Connection,
                                   "range of " + std::to_string(m_request.range.length) +
                                       " bytes is too long to hold in memory"};
        return std::nullopt;
    }
    // As a patch download: no link followed, checked on the open file.
    const OpenedRegularFile opened = openRegularFileForWriting(*m_path);
    if (opened.status != OpenedRegularFile::Status::Opened)
        return TransferFailure{TransferFailure::Kind::LocalFile, opened.error,
                               TransferFailure::Reason::NotWritable};
    // Once this succeeds the QFile owns the descriptor and closes it; after a failure it is still
    // ours to close. Unbuffered, so a full disk shows in the write() that hits it.
    if (!m_file.open(opened.descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        closeFileDescriptor(opened.descriptor);
        return fileFailure(m_file);
    }
    // Old content must not outlast the new: 1000 old bytes under a range of 600 would leave 400
    // stale ones at the end.
    if (!m_file.resize(0))
        return fileFailure(m_file);
    return std::nullopt;
}

void RangeSink::prepare(QNetworkRequest& request)
{
    request.setRawHeader("Range", QByteArray::fromStdString(rangeHeaderValue(m_request.range)));
    // A server that knows the file changed answers with all of the new one,
    // which accept() turns away at its headers.
    if (!m_request.validator.empty())
        request.setRawHeader("If-Range", QByteArray::fromStdString(m_request.validator));
}

Acceptance RangeSink::endWith(RangeAnswer::Kind kind, std::string why)
{
    // The failure returned below only ends the request; the verdict lets report() tell the caller
    // the actual kind instead of Failed.
    m_verdict = kind;
    return failedWith(TransferFailure{TransferFailure::Kind::Connection, std::move(why)});
}

Acceptance RangeSink::accept(const ResponseHead& head)
{
    // Taken before any check, so that a Changed or NoRanges answer carries the server's validator
    // too.
    m_answer.validator = head.validator;
    if (isWholeBody(head.status)) {
        // The whole file came: its body is never read. Whether the server
        // serves no ranges or answered If-Range for a changed file, its
        // validator tells.
        if (validatorChanged(m_request.validator, head.validator))
            return endWith(RangeAnswer::Kind::Changed, "whole body of another version");
        return endWith(RangeAnswer::Kind::NoRanges, "whole body instead of a range");
    }
    // Refused without a verdict: a 404 or a 416 reaches the caller as Failed, with its failure.
    if (head.status != 206)
        return {};
    if (validatorChanged(m_request.validator, head.validator))
        return endWith(RangeAnswer::Kind::Changed, "range of another version");
    const auto delivered = deliveredRange(m_request.range, head.contentRange, head.bodyLength);
    if (!delivered)
        return endWith(RangeAnswer::Kind::BadRange, "Content-Range \"" + head.contentRange + "\" for " +
                                                        rangeHeaderValue(m_request.range));
    m_answer.first = delivered->first;
    m_answer.totalLength = delivered->total;
    if (!m_path)
        m_body.reserve(static_cast<qsizetype>(delivered->length));
    return {Acceptance::Kind::Accepted, {}};
}

std::optional<TransferFailure> RangeSink::add(const char* data, qint64 size)
{
    // A suffix request does not know where it starts until the server says: the last 100 bytes of
    // 5000 begin at 4900, so 5000 - 4900 = 100 are expected. Any other range expects the length it
    // asked for.
    const qint64 expected =
        m_request.range.suffix ? m_answer.totalLength - m_answer.first : m_request.range.length;
    if (m_answer.bytesReceived + size > expected)
        return TransferFailure{TransferFailure::Kind::Connection, "body longer than its range"};
    m_answer.bytesReceived += size;
    if (!m_path) {
        m_body.append(data, size);
        return std::nullopt;
    }
    if (m_file.write(data, size) != size)
        return fileFailure(m_file);
    return std::nullopt;
}

std::optional<TransferFailure> RangeSink::complete()
{
    // A body without a length (chunked) ends where the connection says.
    const qint64 expected = m_answer.totalLength - m_answer.first;
    // add() has already stopped anything longer, so a difference here means missing bytes, such as
    // 300 received of 400.
    if (m_answer.bytesReceived != (m_request.range.suffix ? expected : m_request.range.length))
        return TransferFailure{TransferFailure::Kind::Connection, "body shorter than its range",
                               TransferFailure::Reason::ConnectionLost};
    // The last point where a write error can still fail the request: close() returns nothing.
    if (m_path && !m_file.flush())
        return fileFailure(m_file);
    return std::nullopt;
}

void RangeSink::close(const std::optional<TransferFailure>& failure)
{
    if (!m_path)
        return;
    // Closed before the removal, since some systems do not delete an open file.
    m_file.close();
    std::error_code ignored; // opened by its descriptor: the file goes by its path
    if (failure)
        std::filesystem::remove(*m_path, ignored);
}

void RangeSink::report(const std::optional<TransferFailure>& failure)
{
    // The failure is passed on only for Failed. After a verdict the kind says it all, and the text
    // given to endWith() stays out of the answer.
    if (!failure) {
        m_answer.kind = RangeAnswer::Kind::Partial;
        // Empty for a range streamed into a file, as add() fills m_body only without a path.
        m_answer.body = m_body.toStdString();
    } else if (m_verdict) {
        m_answer.kind = *m_verdict;
    } else {
        m_answer.kind = RangeAnswer::Kind::Failed;
        m_answer.failure = failure;
    }
    if (m_done)
        m_done(m_answer);
}

} // namespace kestrova::updater
