/*
 * Gathers a text body in memory and hands it over only once it is complete; after a failure the
 * caller gets nullopt, even if part of the text had arrived.
 */
#include "TextSink.h"

namespace kestrova::updater {

TextSink::TextSink(qint64 maximumSize, std::function<void(std::optional<std::string>)> done)
    : m_maximumSize(maximumSize), m_done(std::move(done))
{
}

Acceptance TextSink::accept(const ResponseHead& head)
{
    return {isWholeBody(head.status) ? Acceptance::Kind::Accepted : Acceptance::Kind::Refused, {}};
}

std::optional<TransferFailure> TextSink::add(const char* data, qint64 size)
{
    // Tested before appending, so the text held stays within the cap.
    if (m_text.size() + size > m_maximumSize)
        return TransferFailure{TransferFailure::Kind::Connection, "text body too large"};
    m_text.append(data, size);
    return std::nullopt;
}

void TextSink::report(const std::optional<TransferFailure>& failure)
{
    // An empty body that succeeded arrives as an empty string, not as nullopt.
    if (m_done)
        m_done(failure ? std::nullopt : std::optional(m_text.toStdString()));
}

} // namespace kestrova::updater
