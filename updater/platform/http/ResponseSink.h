#pragma once

#include "UpdateInterfaces.h"

#include <QtGlobal>

#include <optional>
#include <string>

class QFileDevice;
class QNetworkRequest;

namespace kestrova::updater {

/// What the headers of an answer say, as far as a sink needs to judge it.
struct ResponseHead {
    int status = 0;
    /// Content-Length, when the server sent a usable one.
    std::optional<qint64> bodyLength;
    std::string contentRange;
    /// ETag / Last-Modified folded into one resume validator.
    std::string validator;
};

/// A sink's verdict on an answer's headers.
struct Acceptance {
    enum class Kind {
        Accepted,  ///< the body is wanted; pieces follow through add()
        Refused,   ///< not an answer this sink takes (an error status): the request fails with it
        StartOver, ///< ask again for the whole body, without what prepare() added
        Failed,    ///< the sink could not take the body (`failure` says why)
    };
    Kind kind = Kind::Refused;
    TransferFailure failure;
};

/// Where one request's body goes and whom it tells: a file, a capped piece of
/// text or the probe's copy. A sink sees only headers and bytes; the request
/// that feeds it owns the socket, the timers and the redirect policy.
/// Every method runs on the request's thread, in this order: prepare, accept
/// (again after StartOver), add any number of times with readingPaused between
/// batches, then complete once on success, then report once.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;

    /// Adds what this sink needs to the request (a range to go on from).
    virtual void prepare(QNetworkRequest& request) { (void)request; }

    /// Judges the first answer that is not a redirect. May tell a listener
    /// that the body starts: the request checks afterwards whether it was
    /// cancelled meanwhile.
    virtual Acceptance accept(const ResponseHead& head) = 0;

    /// An error status Qt reports as a failure that this sink still takes as
    /// an answer (a refused range).
    virtual bool takesErrorStatus(int status) const
    {
        (void)status;
        return false;
    }

    /// Whether bytes that arrived before a broken connection are kept.
    virtual bool keepsPartialBody() const { return false; }

    /// Takes the next piece of the body; a failure ends the request.
    virtual std::optional<TransferFailure> add(const char* data, qint64 size) = 0;

    /// What has arrived so far has been taken; a listener may hear of it.
    virtual void readingPaused() {}

    /// The whole body is in: makes it final (renames, flushes).
    virtual std::optional<TransferFailure> complete() { return std::nullopt; }

    /// Drops or closes whatever is open; called once the request has ended,
    /// with the failure when it failed. Nothing is reported from here.
    virtual void close(const std::optional<TransferFailure>& failure) = 0;

    /// Tells the operation's caller how it ended. The last call; may start
    /// the next operation.
    virtual void report(const std::optional<TransferFailure>& failure) = 0;
};

/// Whether a status carries the whole body of a plain GET.
bool isWholeBody(int status);

/// The failure of a local file that could not be opened or written.
TransferFailure fileFailure(const QFileDevice& file);

/// Acceptance::Failed with `failure`.
Acceptance failedWith(TransferFailure failure);

} // namespace kestrova::updater
