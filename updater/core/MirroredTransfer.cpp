// MirroredTransfer: the patch archives fetched from the operator's mirrors first, the update address last.
#include "MirroredTransfer.h"

#include <algorithm>

namespace kestrova::updater {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// A failure the next source may not meet: the source's own, not this
/// computer's. A companion the server does not have (404) is none: the
/// operator publishes one only where it pays, and the full archive follows.
bool sourceFault(const TransferFailure& failure, std::string_view relative)
{
    if (relative.ends_with(".dif.zip") && isAbsentOnServer(failure))
        return false;
    return failure.kind == TransferFailure::Kind::Connection ||
           failure.kind == TransferFailure::Kind::TooLong;
}

/// What the transfer beneath refuses before asking anything (see
/// Transfer::fetchRange): no source would answer it otherwise.
bool askable(const ByteRange& range, bool inMemory)
{
    return range.length > 0 && (range.suffix || range.first >= 0) &&
           (!inMemory || range.length <= kMaximumRangeInMemory);
}

} // namespace

// The whole relative path must match: "update/Parche12.zip" and "update/Parche12.dif.zip" do,
// while "update/Parche.zip" has no digits and "update/Parche12.zip?a" has a tail. Whatever fails
// here is asked only of the address the caller gave.
bool isMirroredArchive(std::string_view relative)
{
    constexpr std::string_view prefix = "update/Parche";
    if (!relative.starts_with(prefix))
        return false;
    relative.remove_prefix(prefix.size());
    const auto digits = static_cast<std::size_t>(
        std::find_if(relative.begin(), relative.end(), [](char c) { return !isDigit(c); }) -
        relative.begin());
    if (digits == 0)
        return false;
    relative.remove_prefix(digits);
    return relative == ".zip" || relative == ".dif.zip";
}

/// Hands the events of the download at the running source to the transfer.
class MirroredTransfer::Relay final : public DownloadListener {
public:
    explicit Relay(MirroredTransfer& owner) : m_owner(owner) {}
    void downloadStarted(const DownloadStart& start) override { m_owner.downloadStarted(start); }
    void downloadProgress(std::int64_t bytesWritten) override { m_owner.downloadProgress(bytesWritten); }
    void downloadFinished(std::int64_t bytesWritten) override { m_owner.downloadFinished(bytesWritten); }
    void downloadFailed(const TransferFailure& failure) override { m_owner.downloadFailed(failure); }

private:
    MirroredTransfer& m_owner;
};

MirroredTransfer::MirroredTransfer(Transfer& inner) : m_inner(inner), m_relay(std::make_unique<Relay>(*this))
{
}

MirroredTransfer::~MirroredTransfer()
{
    // The transfer beneath must not report to the relay once it is gone.
    if (m_operation.kind != Operation::Kind::None)
        m_inner.cancel();
}

// With no mirrors the list holds the update address alone, and mirroredPart() lets each request
// pass unchanged. m_failed runs parallel to m_sources, and the other two records hold source
// indexes, so all are reset together with the list.
void MirroredTransfer::setMirrors(std::string updateUrl, std::vector<std::string> mirrors)
{
    m_updateUrl = std::move(updateUrl);
    m_sources = std::move(mirrors);
    m_sources.push_back(m_updateUrl);
    m_failed.assign(m_sources.size(), false);
    m_servedBy.clear();
    m_validators.clear();
}

std::optional<std::string> MirroredTransfer::mirroredPart(const std::string& url) const
{
    if (m_sources.size() < 2 || !url.starts_with(m_updateUrl))
        return std::nullopt;
    std::string relative = url.substr(m_updateUrl.size());
    if (!isMirroredArchive(relative))
        return std::nullopt;
    return relative;
}

// The update address is the fallback whatever its flag says, so there is always an answer. With
// m_failed {true, false, false}, usable(0) is 1.
std::size_t MirroredTransfer::usable(std::size_t from) const
{
    for (std::size_t source = from; source < origin(); ++source)
        if (!m_failed[source])
            return source;
    return origin();
}

void MirroredTransfer::probe(const std::string& url, const std::filesystem::path& file,
                             std::function<void()> done)
{
    // A check begins here: every source is worth asking again.
    std::fill(m_failed.begin(), m_failed.end(), false);
    m_servedBy.clear();
    m_validators.clear();
    ++m_generation;
    m_operation = {};
    m_inner.probe(url, file, std::move(done));
}

void MirroredTransfer::fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done)
{
    ++m_generation;
    m_operation = {};
    m_inner.fetchText(url, std::move(done));
}

void MirroredTransfer::cancel()
{
    // The state goes first, so that anything m_inner reports while it cancels finds no operation
    // or an outdated generation.
    ++m_generation;
    m_operation = {};
    m_inner.cancel();
}

void MirroredTransfer::startDownload(const std::string& url, const std::filesystem::path& file,
                                     const std::optional<ResumePoint>& resume,
                                     std::optional<std::int64_t> maximumLength, DownloadListener& listener)
{
    ++m_generation;
    m_operation = {};
    auto relative = mirroredPart(url);
    // Other addresses bypass the relay: m_inner reports straight to the caller's listener.
    if (!relative)
        return m_inner.startDownload(url, file, resume, maximumLength, listener);
    m_operation.kind = Operation::Kind::Download;
    m_operation.relative = std::move(*relative);
    m_operation.source = usable(0);
    m_operation.file = file;
    // Bytes no validator vouches for may have come from any source: with
    // several, they are not gone on from.
    if (resume && !resume->validator.empty())
        m_operation.resume = resume;
    m_operation.maximumLength = maximumLength;
    m_operation.listener = &listener;
    askDownload();
}

// Starts the download at the current source; downloadFailed() calls it again for the next one.
// What the last source reported is cleared here, while `resume` is carried over.
void MirroredTransfer::askDownload()
{
    Operation& operation = m_operation;
    operation.answered = false;
    operation.validator.clear();
    operation.written = 0;
    operation.announced.reset();
    // The parts are joined without a separator, so each mirror must end the way the update address
    // does.
    m_inner.startDownload(m_sources[operation.source] + operation.relative, operation.file, operation.resume,
                          operation.maximumLength, *m_relay);
}

// The listener hears this for each source that answers, so it may come more than once in a
// download; start.resumedFrom tells where that source goes on.
void MirroredTransfer::downloadStarted(const DownloadStart& start)
{
    if (m_operation.kind != Operation::Kind::Download)
        return;
    m_operation.answered = true;
    m_operation.validator = start.validator;
    m_operation.written = start.resumedFrom;
    m_operation.announced = start.totalLength;
    // The check's own line names the update address: support needs the source.
    if (m_operation.source != origin())
        note(m_operation.relative + " llega del espejo " + m_sources[m_operation.source] + ".");
    m_operation.listener->downloadStarted(start);
}

void MirroredTransfer::downloadProgress(std::int64_t bytesWritten)
{
    if (m_operation.kind != Operation::Kind::Download)
        return;
    // Counts from the start of the file, resumed bytes included, because downloadFailed() uses it
    // as the offset to go on from.
    m_operation.written = bytesWritten;
    m_operation.listener->downloadProgress(bytesWritten);
}

void MirroredTransfer::downloadFinished(std::int64_t bytesWritten)
{
    if (m_operation.kind != Operation::Kind::Download)
        return;
    Operation& operation = m_operation;
    // A mirror that announced 1000 bytes and ended at 800 is treated as a lost connection, and the
    // next source is asked. From the update address the same short body is reported as finished.
    // maximumLength counts as an expected length too, not just as a limit.
    const bool cut = (operation.announced && bytesWritten < *operation.announced) ||
                     (operation.maximumLength && bytesWritten < *operation.maximumLength);
    if (cut && operation.source != origin())
        return downloadFailed({TransferFailure::Kind::Connection,
                               "body ended at " + std::to_string(bytesWritten) + " bytes",
                               TransferFailure::Reason::ConnectionLost});
    if (!operation.validator.empty())
        m_validators[{operation.source, operation.relative}] = operation.validator;
    m_servedBy[operation.relative] = operation.source;
    // The listener is taken out and the operation cleared before the call, so the listener may
    // start the next download from inside it without that one being wiped afterwards.
    DownloadListener& listener = *operation.listener;
    m_operation = {};
    listener.downloadFinished(bytesWritten);
}

// Either ends the download for the caller or moves it to the next source. A mirror that breaks off
// at 500 bytes with validator V leaves the resume point 500 and V; without a validator the next
// source starts from zero. A source that failed before answering leaves `resume` as it was, unless
// the body was too long. The source index only grows, so the retries end at the update address.
void MirroredTransfer::downloadFailed(const TransferFailure& failure)
{
    if (m_operation.kind != Operation::Kind::Download)
        return;
    Operation& operation = m_operation;
    if (!sourceFault(failure, operation.relative) || operation.source == origin()) {
        DownloadListener& listener = *operation.listener;
        m_operation = {};
        return listener.downloadFailed(failure);
    }
    // What the next source goes on from: the file as this one left it.
    // Bytes of a body longer than signed are another file's, and bytes no
    // validator names cannot be matched to the next source's.
    if (failure.kind == TransferFailure::Kind::TooLong)
        operation.resume.reset();
    else if (operation.answered)
        operation.resume =
            operation.written > 0 && !operation.validator.empty()
                ? std::optional<ResumePoint>(ResumePoint{operation.written, operation.validator})
                : std::nullopt;
    giveWay(failureCauseText(failure));
    askDownload();
}

void MirroredTransfer::fetchRange(const RangeRequest& request, std::function<void(const RangeAnswer&)> done)
{
    ++m_generation;
    m_operation = {};
    auto relative = mirroredPart(request.url);
    // A range refused by askable() goes to m_inner unchanged: the caller gets that refusal, and no
    // mirror is marked as failed for it.
    if (!relative || !askable(request.range, true))
        return m_inner.fetchRange(request, std::move(done));
    m_operation.kind = Operation::Kind::Range;
    m_operation.relative = std::move(*relative);
    m_operation.source = usable(0);
    m_operation.request = request;
    m_operation.done = std::move(done);
    askRange();
}

void MirroredTransfer::fetchRangeToFile(const RangeRequest& request, const std::filesystem::path& file,
                                        std::function<void(const RangeAnswer&)> done)
{
    ++m_generation;
    m_operation = {};
    auto relative = mirroredPart(request.url);
    if (!relative || !askable(request.range, false))
        return m_inner.fetchRangeToFile(request, file, std::move(done));
    m_operation.kind = Operation::Kind::RangeToFile;
    m_operation.relative = std::move(*relative);
    m_operation.source = usable(0);
    m_operation.file = file;
    m_operation.request = request;
    m_operation.done = std::move(done);
    askRange();
}

// Servers may name the same bytes differently, so a validator is translated for the source being
// asked. If source 0 gave "a" and source 1 gave "b", asking source 1 with "a" sends "b"; had
// source 1 given none, an empty one is sent. A validator that no other source is known to have
// given passes unchanged.
std::string MirroredTransfer::validatorFor(std::size_t source, const std::string& relative,
                                           const std::string& validator) const
{
    if (validator.empty())
        return validator;
    for (const auto& [key, given] : m_validators) {
        if (key.second != relative || key.first == source || given != validator)
            continue;
        // Another source's name for its copy: this one's own, when it gave one.
        const auto own = m_validators.find({source, relative});
        return own == m_validators.end() ? std::string() : own->second;
    }
    return validator;
}

void MirroredTransfer::askRange()
{
    const Operation& operation = m_operation;
    RangeRequest asked = operation.request;
    asked.url = m_sources[operation.source] + operation.relative;
    asked.validator = validatorFor(operation.source, operation.relative, operation.request.validator);
    // The retries of one request share a generation. A new operation or cancel() changes it, and
    // an answer that comes late is then dropped.
    auto answered = [this, generation = m_generation](const RangeAnswer& answer) {
        if (generation == m_generation)
            rangeAnswered(answer);
    };
    if (operation.kind == Operation::Kind::Range)
        m_inner.fetchRange(asked, std::move(answered));
    else
        m_inner.fetchRangeToFile(asked, operation.file, std::move(answered));
}

void MirroredTransfer::rangeAnswered(const RangeAnswer& answer)
{
    using Kind = RangeAnswer::Kind;
    Operation& operation = m_operation;
    // A failure without details counts against the source. One that is not the source's own, such
    // as a 404 for a companion, goes to the caller even from a mirror.
    const bool failed = answer.kind == Kind::BadRange ||
                        (answer.kind == Kind::Failed &&
                         (!answer.failure || sourceFault(*answer.failure, operation.relative)));
    if (failed && operation.source != origin()) {
        giveWay(answer.failure ? failureCauseText(*answer.failure)
                               : "envió otra parte del archivo que la pedida");
        return askRange();
    }
    if (!answer.validator.empty())
        m_validators[{operation.source, operation.relative}] = answer.validator;
    if (answer.kind == Kind::Partial)
        m_servedBy[operation.relative] = operation.source;
    // The callback is moved out before the reset destroys it, and the reset comes before the call
    // so that the callback may begin another request.
    auto done = std::move(operation.done);
    m_operation = {};
    done(answer);
}

// Must not be called while the update address is the source; both callers test that. The mark
// outlives this operation: later ones skip the mirror until probe() or setMirrors() clears it.
// Searching from source + 1 keeps a retry from going back.
void MirroredTransfer::giveWay(const std::string& cause)
{
    Operation& operation = m_operation;
    m_failed[operation.source] = true;
    const std::size_t next = usable(operation.source + 1);
    note("El espejo " + m_sources[operation.source] + " no sirvió " + operation.relative + " (" + cause +
         "); se pide " + sourceText(next) + ".");
    operation.source = next;
}

// Marks the mirror that last delivered this archive, so the next request skips it. True means
// another source remains to be asked; false means the update address itself served it, no delivery
// is on record or the address is not mirrored. The record is erased, so a second call without a
// new delivery returns false.
bool MirroredTransfer::distrust(const std::string& url)
{
    const auto relative = mirroredPart(url);
    if (!relative)
        return false;
    const auto served = m_servedBy.find(*relative);
    if (served == m_servedBy.end() || served->second == origin())
        return false;
    // Copied out first, since erase() invalidates `served`.
    const std::size_t source = served->second;
    m_failed[source] = true;
    m_servedBy.erase(served);
    note(*relative + " del espejo " + m_sources[source] + " no coincide con su firma; se pide de nuevo " +
         sourceText(usable(0)) + ".");
    return true;
}

std::string MirroredTransfer::sourceText(std::size_t source) const
{
    return (source == origin() ? "a la dirección de actualización " : "al espejo ") + m_sources[source];
}

void MirroredTransfer::note(const std::string& line) const
{
    // Without a callback the lines are dropped.
    if (m_note)
        m_note(line);
}

} // namespace kestrova::updater
