#include "FileSink.h"

#include "DiskSpace.h"
#include "RegularFile.h"

#include <QNetworkRequest>

namespace kestrova::updater {

FileSink::FileSink(const std::filesystem::path& file, const std::optional<ResumePoint>& resume,
                   std::optional<qint64> maximumLength, DownloadListener& listener)
    : m_path(file), m_resume(resume), m_maximum(maximumLength), m_listener(listener)
{
}

std::optional<TransferFailure> FileSink::open()
{
    // Opened without following a link, and checked on the open file: what
    // stands under the name cannot change between the check and the writing.
    const OpenedRegularFile opened = openRegularFileForWriting(m_path);
    if (opened.status != OpenedRegularFile::Status::Opened)
        return TransferFailure{TransferFailure::Kind::LocalFile, opened.error,
                               TransferFailure::Reason::NotWritable};
    if (!m_file.open(opened.descriptor, QIODevice::ReadWrite | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        closeFileDescriptor(opened.descriptor);
        return fileFailure(m_file);
    }
    // The bytes of an earlier attempt are gone on from only when the file
    // holds exactly them; otherwise it starts empty.
    if (m_resume && (m_resume->offset <= 0 || m_file.size() != m_resume->offset))
        m_resume.reset();
    if (!m_resume && !m_file.resize(0))
        return fileFailure(m_file);
    return std::nullopt;
}

void FileSink::prepare(QNetworkRequest& request)
{
    if (!m_resume)
        return;
    request.setRawHeader("Range", QByteArray::fromStdString(rangeRequestValue(m_resume->offset)));
    // A server that knows the file changed answers with all of it.
    if (!m_resume->validator.empty())
        request.setRawHeader("If-Range", QByteArray::fromStdString(m_resume->validator));
}

bool FileSink::takesErrorStatus(int status) const
{
    // Qt reports "416 Range Not Satisfiable" as an error; for a resumed
    // download it only means the bytes on disk cannot be continued.
    return m_resume && status == 416;
}

Acceptance FileSink::accept(const ResponseHead& head)
{
    if (m_resume && (head.status == 206 || head.status == 416))
        return acceptResumed(head);
    if (!isWholeBody(head.status))
        return {};
    m_lengthKnown = head.bodyLength.has_value();
    // The whole file comes again: whatever an earlier attempt left goes.
    if (m_file.size() > 0 && !(m_file.resize(0) && m_file.seek(0)))
        return failedWith(fileFailure(m_file));
    if (head.bodyLength && !withinMaximum(*head.bodyLength))
        return failedWith(tooLong(*head.bodyLength));
    if (head.bodyLength && !fitsOnDisk(*head.bodyLength))
        return failedWith(diskFull(*head.bodyLength));
    m_listener.downloadStarted({head.bodyLength, 0, head.validator});
    return {Acceptance::Kind::Accepted, {}};
}

Acceptance FileSink::acceptResumed(const ResponseHead& head)
{
    // 416: the bytes on disk reach past the file's end.
    const auto total = head.status == 206
                           ? resumedTotal(*m_resume, head.contentRange, head.bodyLength, head.validator)
                           : std::nullopt;
    if (!total) {
        // The answer does not continue the bytes on disk: ask for the whole file.
        m_resume.reset();
        return {Acceptance::Kind::StartOver, {}};
    }
    m_lengthKnown = head.bodyLength.has_value();
    m_written = m_resume->offset;
    if (!withinMaximum(*total))
        return failedWith(tooLong(*total));
    if (!fitsOnDisk(*total - m_written))
        return failedWith(diskFull(*total - m_written));
    if (!m_file.seek(m_written))
        return failedWith(fileFailure(m_file));
    m_listener.downloadStarted({*total, m_written, head.validator});
    return {Acceptance::Kind::Accepted, {}};
}

std::optional<TransferFailure> FileSink::add(const char* data, qint64 size)
{
    // With a length the whole was measured when the answer came.
    if (!m_lengthKnown && !fitsOnDisk(size))
        return diskFull(size);
    // Checked for every piece, whatever the answer announced: the piece
    // that would cross the maximum ends the download unwritten.
    if (!withinMaximum(m_written + size))
        return tooLong(m_written + size);
    if (m_file.write(data, size) != size)
        return fileFailure(m_file);
    m_written += size;
    return std::nullopt;
}

void FileSink::readingPaused()
{
    m_listener.downloadProgress(m_written);
}

std::optional<TransferFailure> FileSink::complete()
{
    if (!m_file.flush())
        return fileFailure(m_file);
    return std::nullopt;
}

void FileSink::close(const std::optional<TransferFailure>&)
{
    // Bytes of a failed attempt stay for a later resume.
    m_file.close();
}

void FileSink::report(const std::optional<TransferFailure>& failure)
{
    if (failure)
        m_listener.downloadFailed(*failure);
    else
        m_listener.downloadFinished(m_written);
}

bool FileSink::fitsOnDisk(qint64 bytes) const
{
    return bytes <= 0 || fitsWithReserve(m_path, static_cast<std::uintmax_t>(bytes));
}

TransferFailure FileSink::diskFull(qint64 bytes)
{
    TransferFailure failure{TransferFailure::Kind::DiskFull,
                            std::to_string(bytes) + " more bytes would not fit"};
    failure.bytesNeeded = bytes;
    return failure;
}

TransferFailure FileSink::tooLong(qint64 bytes) const
{
    return {TransferFailure::Kind::TooLong,
            "at least " + std::to_string(bytes) + " bytes, " + std::to_string(m_maximum.value_or(0)) +
                " signed",
            TransferFailure::Reason::LongerThanSigned};
}

} // namespace kestrova::updater
