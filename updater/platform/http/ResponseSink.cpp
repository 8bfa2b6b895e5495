#include "ResponseSink.h"

#include <QFileDevice>

namespace kestrova::updater {

bool isWholeBody(int status)
{
    // A partial answer to a request for the whole file cannot be used.
    return status >= 200 && status <= 299 && status != 206;
}

TransferFailure fileFailure(const QFileDevice& file)
{
    // ENOSPC comes back as a resource error; anything else means the file or
    // its folder cannot be written.
    const auto reason = file.error() == QFileDevice::ResourceError ? TransferFailure::Reason::DiskFull
                                                                   : TransferFailure::Reason::NotWritable;
    return {TransferFailure::Kind::LocalFile, file.errorString().toStdString(), reason};
}

Acceptance failedWith(TransferFailure failure)
{
    return {Acceptance::Kind::Failed, std::move(failure)};
}

} // namespace kestrova::updater
