#pragma once

#include "ResponseSink.h"

#include <QByteArray>

#include <functional>

namespace kestrova::updater {

/// A small text body held in memory, refused once it grows past its cap.
class TextSink final : public ResponseSink {
public:
    TextSink(qint64 maximumSize, std::function<void(std::optional<std::string>)> done);

    Acceptance accept(const ResponseHead& head) override;
    std::optional<TransferFailure> add(const char* data, qint64 size) override;
    void close(const std::optional<TransferFailure>&) override {}
    void report(const std::optional<TransferFailure>& failure) override;

private:
    qint64 m_maximumSize;
    QByteArray m_text;
    std::function<void(std::optional<std::string>)> m_done;
};

} // namespace kestrova::updater
