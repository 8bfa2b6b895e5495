/*
 * Copies a small body to disk through a QSaveFile: accept() opens it, add() fills it up to the cap
 * and complete() commits it. The callback carries no result, so report() runs it alike after
 * success and failure.
 */
#include "ProbeSink.h"

namespace kestrova::updater {

ProbeSink::ProbeSink(const std::filesystem::path& file, qint64 maximumSize, std::function<void()> done)
    : m_file(QString::fromStdU16String(file.u16string())), m_maximumSize(maximumSize), m_done(std::move(done))
{
}

Acceptance ProbeSink::accept(const ResponseHead& head)
{
    // An empty Acceptance means Refused, the default kind, so a 404 or a 206 stops here before any
    // file is opened.
    if (!isWholeBody(head.status))
        return {};
    if (!m_file.open(QIODevice::WriteOnly))
        return failedWith(fileFailure(m_file));
    return {Acceptance::Kind::Accepted, {}};
}

std::optional<TransferFailure> ProbeSink::add(const char* data, qint64 size)
{
    // Checked before writing: with a cap of 4096 and 4000 bytes written, 96 more pass and 97 end
    // the request.
    if (m_written + size > m_maximumSize)
        return TransferFailure{TransferFailure::Kind::Connection, "probe body too large"};
    if (m_file.write(data, size) != size)
        return fileFailure(m_file);
    m_written += size;
    return std::nullopt;
}

std::optional<TransferFailure> ProbeSink::complete()
{
    m_file.commit(); // a failed commit leaves no file, which is what the caller looks at
    return std::nullopt;
}

void ProbeSink::close(const std::optional<TransferFailure>& failure)
{
    if (failure)
        m_file.cancelWriting();
}

void ProbeSink::report(const std::optional<TransferFailure>&)
{
    if (m_done)
        m_done();
}

} // namespace kestrova::updater
