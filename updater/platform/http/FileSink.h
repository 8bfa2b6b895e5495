#pragma once

#include "ResponseSink.h"

#include <QFile>

#include <filesystem>

namespace kestrova::updater {

/// A patch archive streamed to disk as it arrives, going on from the bytes an
/// earlier attempt left when the answer continues them exactly, and never
/// eating into the disk reserve. Tells a DownloadListener as it goes.
class FileSink final : public ResponseSink {
public:
    /// With `maximumLength` the file never grows past it (Transfer::startDownload).
    FileSink(const std::filesystem::path& file, const std::optional<ResumePoint>& resume,
             std::optional<qint64> maximumLength, DownloadListener& listener);

    /// Opens the file before anything is asked for; the bytes to go on from
    /// stay untouched until an answer says whether they are kept.
    std::optional<TransferFailure> open();

    void prepare(QNetworkRequest& request) override;
    Acceptance accept(const ResponseHead& head) override;
    bool takesErrorStatus(int status) const override;
    bool keepsPartialBody() const override { return true; }
    std::optional<TransferFailure> add(const char* data, qint64 size) override;
    void readingPaused() override;
    std::optional<TransferFailure> complete() override;
    void close(const std::optional<TransferFailure>& failure) override;
    void report(const std::optional<TransferFailure>& failure) override;

private:
    Acceptance acceptResumed(const ResponseHead& head);
    bool fitsOnDisk(qint64 bytes) const;
    static TransferFailure diskFull(qint64 bytes);
    /// Whether a file of `bytes` bytes stays within the maximum length.
    bool withinMaximum(qint64 bytes) const { return !m_maximum || bytes <= *m_maximum; }
    TransferFailure tooLong(qint64 bytes) const;

    QFile m_file;
    std::filesystem::path m_path;
    std::optional<ResumePoint> m_resume;
    std::optional<qint64> m_maximum;
    DownloadListener& m_listener;
    bool m_lengthKnown = false;
    qint64 m_written = 0; ///< bytes in the file, counting those kept from an earlier attempt
};

} // namespace kestrova::updater
