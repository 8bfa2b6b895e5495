#pragma once

#include "ResponseSink.h"

#include <QSaveFile>

#include <filesystem>
#include <functional>

namespace kestrova::updater {

/// The probe's copy of the version file: it appears under its name only once
/// a whole, small, successful body is in. Its content is never read, so a
/// server must not be able to fill the disk through it.
class ProbeSink final : public ResponseSink {
public:
    ProbeSink(const std::filesystem::path& file, qint64 maximumSize, std::function<void()> done);

    Acceptance accept(const ResponseHead& head) override;
    std::optional<TransferFailure> add(const char* data, qint64 size) override;
    std::optional<TransferFailure> complete() override;
    void close(const std::optional<TransferFailure>& failure) override;
    void report(const std::optional<TransferFailure>& failure) override;

private:
    QSaveFile m_file;
    qint64 m_maximumSize;
    qint64 m_written = 0;
    std::function<void()> m_done;
};

} // namespace kestrova::updater
