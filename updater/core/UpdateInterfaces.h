#pragma once

// The edges of the update check: the window it reports to, the HTTP client it
// fetches with and the archive extractor it applies patches with. The check
// itself (UpdateCheck) knows none of them beyond these declarations, so the
// window, the network and the tests can each supply their own.

#include "DownloadResume.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::updater {

/// A colour of a status-log line, 8 bits per component.
struct LogColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const LogColour&, const LogColour&) = default;
};

/// The icon of a modal message box.
enum class MessageIcon { None, Information, Warning, Critical };

/// What the update check shows on the main window. Every call comes from the
/// user-interface thread, in the order the player is meant to see it.
class UpdateView {
public:
    virtual ~UpdateView() = default;

    /// Adds one line to the status log: the window forwards it to `Agregar_Log`
    /// with bold, italic and "no line break" all false.
    virtual void addLogLine(const std::string& text, LogColour colour) = 0;

    /// Adds one line to the run log only (INIT\patchwarden.log), not to the
    /// coloured panel: details support needs and the player does not (the
    /// versions, each archive's address and size). Nowhere by default.
    virtual void addRunLogLine(const std::string& text) { (void)text; }

    /// Shows or hides the hourglass pointer (while the server is first probed).
    virtual void setBusyPointer(bool busy) = 0;

    /// Shows or hides the progress bar (`ProgressBar1`).
    virtual void setProgressVisible(bool visible) = 0;

    /// Sets the picture drawn over the filled part of the bar; called before
    /// each patch download with the client's INIT/GRAFICOS/AU_Barra.jpg.
    virtual void setProgressFillPicture(const std::filesystem::path& picture) = 0;

    /// Sets the value of a full bar. 0 means the size is unknown: the bar then
    /// shows no filled part.
    virtual void setProgressMaximum(std::int64_t maximum) = 0;

    /// Sets how much of the bar is filled (0..maximum).
    virtual void setProgressValue(std::int64_t value) = 0;

    /// Sets the text drawn on the bar, e.g. "[50% Completado.]"; may be empty.
    virtual void setProgressText(const std::string& text) = 0;

    /// Sets the caption of the label under the bar (`LSize`).
    virtual void setSizeLabel(const std::string& text) = 0;

    /// Gives the play button (`Jugar`) the picture `picture` and enables it.
    /// Called only at the end of a completed check; nothing disables it again.
    virtual void enablePlayButton(const std::filesystem::path& picture) = 0;

    /// Shows a modal message box with an OK button and returns when the player
    /// has closed it.
    virtual void showMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) = 0;

    /// Shows a modal warning box (a failed extraction: "Unzip: " and the
    /// reason) and returns when the player has closed it.
    virtual void showWarning(const std::string& text) = 0;

    /// Shows a modal warning box with the buttons "Reintentar" and
    /// "Cancelar" (a patch kept out by a file another program holds open:
    /// the player closes that program and tries again). Returns once the
    /// player has closed it: true for "Reintentar".
    virtual bool askRetry(const std::string& text) = 0;

    /// Shows a modal box with `text` (what a full check of the client's
    /// files found) and the buttons "Reparar" and "Cancelar". Returns once
    /// the player has closed it: true for "Reparar".
    virtual bool askRepair(const std::string& text) = 0;
};

/// Why a patch download did not deliver its file.
struct TransferFailure {
    enum class Kind {
        Connection, ///< no answer, error status, timeout, cut or refused redirect
        LocalFile,  ///< the file could not be created or written
        DiskFull,   ///< the body would leave less than the disk reserve free (DiskSpace.h)
        TooLong,    ///< the body would run past the length its signature gives (the server's fault)
    };
    /// What the player is told went wrong (see failureReasonText).
    enum class Reason {
        Unknown,
        HttpStatus,       ///< the server answered with an error status (`httpStatus`)
        Refused,          ///< nothing listens at the server's address
        HostNotFound,     ///< the server's name is unknown
        TimedOut,         ///< no connection, or no data, within the time allowed
        ConnectionLost,   ///< the connection broke before the body was complete
        BadAddress,       ///< the update address is no http or https address
        DiskFull,         ///< no space left for the file
        NotWritable,      ///< the file or its folder cannot be written
        LongerThanSigned, ///< the server's file is longer than the length its signature gives
    };
    Kind kind = Kind::Connection;
    std::string description; ///< for diagnostics only; the log shows fixed texts
    Reason reason = Reason::Unknown;
    int httpStatus = 0;
    /// DiskFull: the bytes that did not fit (the body's rest), when known.
    std::int64_t bytesNeeded = 0;
};

/// The reason line shown after a failure's red line, in Spanish:
/// "Motivo: el servidor respondió 404.".
std::string failureReasonText(const TransferFailure& failure);

/// The same without "Motivo: " and the full stop: "el servidor respondió 404".
std::string failureCauseText(const TransferFailure& failure);

/// Whether trying again a little later may succeed: nobody listening yet, a
/// time-out or a 5xx answer. A 404, a cut body or a local failure is not.
bool isTransient(const TransferFailure& failure);

/// Whether a failed request means the server has no such file (404 or 410).
bool isAbsentOnServer(const std::optional<TransferFailure>& failure);

/// Runs a callback later, from the caller's event loop.
class Delay {
public:
    virtual ~Delay() = default;

    /// Calls `then` once `wait` has passed, never from inside this call. A
    /// second call before the first has run replaces it.
    virtual void after(std::chrono::milliseconds wait, std::function<void()> then) = 0;

    /// Drops the pending callback, if any.
    virtual void cancel() = 0;
};

/// What the answer to a patch download says about the file it delivers.
struct DownloadStart {
    /// The whole file's size, or nothing when the server gave none (or an
    /// unusable one).
    std::optional<std::int64_t> totalLength;
    /// Bytes kept from an earlier attempt that the answer continues; 0 when
    /// the file starts over.
    std::int64_t resumedFrom = 0;
    /// What a later attempt must find again to append to this file (see
    /// resumeValidator); empty when the server identified nothing.
    std::string validator;
};

/// Receives the events of one patch download (see Transfer::startDownload).
class DownloadListener {
public:
    virtual ~DownloadListener() = default;

    /// A 2xx answer has started to arrive and the file holds `resumedFrom` bytes.
    virtual void downloadStarted(const DownloadStart& start) = 0;

    /// `bytesWritten` bytes of the file are now on disk (a running total that
    /// counts the bytes kept from an earlier attempt).
    virtual void downloadProgress(std::int64_t bytesWritten) = 0;

    /// The body has ended and the file is closed; `bytesWritten` is its size.
    /// Whether that matches the declared length is the listener's to judge.
    virtual void downloadFinished(std::int64_t bytesWritten) = 0;

    /// The download failed; the file may hold part of the body.
    virtual void downloadFailed(const TransferFailure& failure) = 0;
};

/// Which bytes of a file a range request asks for: `length` bytes from
/// `first`, or, as a suffix, the last `length` bytes whatever the file's size.
struct ByteRange {
    std::int64_t first = 0; ///< ignored for a suffix
    std::int64_t length = 0;
    bool suffix = false;

    static ByteRange at(std::int64_t first, std::int64_t length) { return {first, length, false}; }
    static ByteRange last(std::int64_t length) { return {0, length, true}; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

/// One range request: the bytes, and what the file was when an earlier
/// answer identified it (the If-Range validator; empty: nothing known yet).
struct RangeRequest {
    std::string url;
    ByteRange range;
    std::string validator;
};

/// Largest body Transfer::fetchRange keeps in memory; larger ranges go to a file.
inline constexpr std::int64_t kMaximumRangeInMemory = 16 * 1024 * 1024;

/// How a range request ended.
struct RangeAnswer {
    enum class Kind {
        Partial,  ///< the bytes asked for, exactly, in the body or the file
        NoRanges, ///< the server answered with the whole file: it serves no ranges (nothing of that body
                  ///< kept)
        Changed,  ///< the file is no longer the one the request's validator names
        BadRange, ///< a partial answer for other bytes than those asked for, or without its whole length
        Failed,   ///< no usable answer (an error status among them): `failure` says why
    };
    Kind kind = Kind::Failed;
    std::int64_t first = 0;         ///< where the bytes delivered start (for a suffix, where it fell)
    std::int64_t totalLength = 0;   ///< the whole file's length, from Content-Range
    std::string validator;          ///< ETag / Last-Modified of the answer (resumeValidator)
    std::string body;               ///< fetchRange: the bytes
    std::int64_t bytesReceived = 0; ///< bytes of the body taken, kept or not
    std::optional<TransferFailure> failure;
};

/// The HTTP client of the update check. Every operation reports its end later,
/// through its callback, from the caller's event loop: never from inside the
/// call that started it. One operation runs at a time.
class Transfer {
public:
    virtual ~Transfer() = default;

    /// Stores the body of `url` as `file` when the server answers with a 2xx
    /// status and the whole body arrives; otherwise leaves `file` as it was.
    /// Then calls `done`.
    virtual void probe(const std::string& url, const std::filesystem::path& file,
                       std::function<void()> done) = 0;

    /// Fetches a small text body (a few kilobytes at most). `done` gets the body
    /// on a 2xx answer, nothing on any failure.
    virtual void fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done) = 0;

    /// Starts a GET whose 2xx body is streamed into `file` as it arrives. Ends
    /// with exactly one of downloadFinished or downloadFailed on `listener`,
    /// which must outlive the download.
    ///
    /// With a `resume` point, `file` holds the first `resume->offset` bytes of
    /// an earlier attempt and only the rest is asked for; the answer is
    /// appended when it continues the file exactly (see resumedTotal), and
    /// otherwise the file is fetched again from its start. Without one, or
    /// when the file's size is not the offset, `file` is created or replaced.
    /// Nothing in `file` changes before an answer is accepted.
    ///
    /// The body never eats into the disk reserve: an announced length that
    /// does not fit fails with DiskFull before a byte is written, and a body
    /// without one fails so as soon as its next piece would not fit.
    ///
    /// With a `maximumLength` (a patch's signed length) the file never grows
    /// past it: an announced whole length above it fails with TooLong before
    /// a byte is written, and a body that runs on fails so with the piece
    /// that would cross it, which is not written.
    virtual void startDownload(const std::string& url, const std::filesystem::path& file,
                               const std::optional<ResumePoint>& resume,
                               std::optional<std::int64_t> maximumLength, DownloadListener& listener) = 0;

    /// Fetches the bytes `request.range` names into memory (a range longer
    /// than kMaximumRangeInMemory fails before anything is asked). The
    /// answer is taken only as the exact bytes asked for: a whole-file
    /// answer (a server without ranges) ends the request at its headers and
    /// says NoRanges, a partial answer for other bytes says BadRange, and,
    /// with a validator, an answer for another version of the file says
    /// Changed (the request carries If-Range, so such a server answers with
    /// the whole new file). Then calls `done`.
    virtual void fetchRange(const RangeRequest& request, std::function<void(const RangeAnswer&)> done) = 0;

    /// The same, the bytes streamed into `file` (created or replaced) as
    /// they arrive: for an archive entry's data, which may be large. On
    /// any answer but Partial the file is removed.
    virtual void fetchRangeToFile(const RangeRequest& request, const std::filesystem::path& file,
                                  std::function<void(const RangeAnswer&)> done) = 0;

    /// Stops whatever runs; no callback of it comes afterwards.
    virtual void cancel() = 0;

    /// The User-Agent the requests from now on carry (see userAgent()). A
    /// transfer that speaks no HTTP has nothing to put it in.
    virtual void setUserAgent(const std::string& userAgent) { (void)userAgent; }

    /// Why the last operation that ended failed: set before its callback
    /// runs, kept until the next operation starts. Nothing after a success,
    /// and from a transfer that tells no reasons.
    virtual std::optional<TransferFailure> lastFailure() const { return std::nullopt; }

    /// The bytes of `url` last delivered proved false (the archive failed
    /// its signature check): the source that sent them is not asked again
    /// in this check. True when another source is left to ask for `url`;
    /// a transfer with one source for everything has none.
    virtual bool distrust(const std::string& url)
    {
        (void)url;
        return false;
    }
};

/// What a patch's signature says before its archive is fetched.
struct SignedLength {
    /// False: the signature is refused already (unreadable, expired, or its
    /// length is not the one the operator signed).
    bool accepted = false;
    /// The archive's exact length, when the signature carries one (an older
    /// signature does not: only the check of the whole file decides then).
    std::optional<std::int64_t> bytes;
};

/// Checks the operator's signatures of what the server publishes, when the
/// client is configured with a public key. Each signature covers the file's
/// name relative to the update address and its exact bytes.
class SignatureVerifier {
public:
    virtual ~SignatureVerifier() = default;

    /// Whether this build can check signatures at all. One that cannot
    /// makes every check fail, saying so, rather than update unchecked.
    virtual bool canVerify() const { return true; }

    /// Whether `signatureText` (the content of the ".sig" file) signs `bytes`
    /// under `relativeName` ("VEREXE.txt").
    virtual bool verifyText(const std::string& relativeName, const std::string& bytes,
                            const std::string& signatureText) = 0;

    /// The same for a whole file on disk ("update/Parche7.zip"), read in pieces.
    virtual bool verifyFile(const std::string& relativeName, const std::filesystem::path& file,
                            const std::string& signatureText) = 0;

    /// What `signatureText` tells of the file before it is fetched: the
    /// length, once the part of the signature that covers it is verified.
    /// Nothing to tell by default.
    virtual SignedLength signedLength(const std::string& relativeName, const std::string& signatureText)
    {
        (void)relativeName;
        (void)signatureText;
        return {true, std::nullopt};
    }

    /// When `signatureText` stops counting (seconds since 1970, UTC), as
    /// its line says: for the operator's check of a server. Nothing for a
    /// line without an expiry, or one that cannot be read.
    virtual std::optional<std::int64_t> expiryOf(const std::string& signatureText) const
    {
        (void)signatureText;
        return std::nullopt;
    }

    /// Whether `signatureText` carries an expiry that has passed: a
    /// signature refused for that is told apart from a missing or false one.
    virtual bool expired(const std::string& signatureText) const
    {
        (void)signatureText;
        return false;
    }
};

/// Runs slow work (applying or checking a large archive) away from the
/// user-interface thread, so that the window keeps answering.
class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;

    /// Runs `work` on another thread, then `done` from the caller's event
    /// loop, never from inside this call. One piece of work at a time; `work`
    /// must touch nothing of the window.
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;

    /// Waits until the running work has ended and drops its `done`.
    virtual void finishNow() = 0;

    /// From the running work: calls `then` from the caller's event loop
    /// (progress to show). Dropped when the work is finished now.
    virtual void post(std::function<void()> then) = 0;
};

/// An archive applied while it downloads: its entries are written into a
/// hidden staging folder of the client as their bytes arrive, so that little
/// is left to do once the archive is complete. Nothing of it reaches the
/// client before Extractor::applyStaged, which trusts only what the
/// archive's directory confirms and writes everything else again from the
/// complete file. Dropping it stops it and removes what it wrote.
class EarlyStaging {
public:
    virtual ~EarlyStaging() = default;

    /// The download's whole length, as the server announced it. What is
    /// written aside always leaves room for the rest of the download above
    /// the disk's reserve; without a length nothing is written aside.
    virtual void lengthKnown(std::int64_t totalBytes) = 0;

    /// The download file now holds `bytes` bytes.
    virtual void bytesArrived(std::int64_t bytes) = 0;

    /// The download file is complete (it may be renamed afterwards).
    virtual void downloadComplete() = 0;
};

/// A file of the program's own placed together with a patch, all or nothing
/// with it: the version record, so that a client never holds a patch's files
/// under the version before it, nor the reverse.
struct OwnFile {
    std::string relativePath; ///< '/'-separated, inside the client folder
    std::string bytes;
    bool operator==(const OwnFile&) const = default;
};

/// What goes into the client with a patch's files, under the same journal.
struct PatchExtras {
    std::vector<OwnFile> alongside; ///< the program's own files (the version record)
    /// The patch's number: every file it places is hashed and the file
    /// record (FileRecord) updated with them. 0: no record is kept.
    std::int16_t recordPatch = 0;
};

/// What applying one archive (Extractor::applyWith) says besides whether it applied.
struct ApplyReport {
    /// On failure, why, in Spanish; on success, a notice for the log, or nothing.
    std::string description;
    /// On failure: a file of the client held open by another program kept
    /// the patch out, and nothing of it stays placed; the same archive may
    /// apply once that program lets go of the file.
    bool heldOpen = false;
    /// On failure: the archive itself is at fault (damaged, not a zip, an
    /// entry this launcher refuses or cannot decode): the server's to mend.
    bool archiveFault = false;
    /// On success: the program files (.exe, .dll) placed, relative to the
    /// folder and '/'-separated, which an antivirus may take away afterwards.
    std::vector<std::string> programsPlaced;
};

/// Applies one patch archive over a folder.
class Extractor {
public:
    virtual ~Extractor() = default;

    /// Extracts every entry of `archive` into `targetFolder`, all or nothing.
    /// Returns false with a Spanish `description` of the reason on failure;
    /// on success a non-empty `description` is a notice for the log.
    virtual bool Descomprimir(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                              std::string& description) = 0;

    /// Puts `targetFolder` back in order after an extraction whose process was
    /// killed or crashed. The check calls it first, before anything else
    /// touches the folder. Returns a Spanish line for the log for each
    /// leftover it had to leave as it found it. Nothing by default.
    virtual std::vector<std::string> cleanLeftovers(const std::filesystem::path& targetFolder)
    {
        (void)targetFolder;
        return {};
    }

    /// Starts applying the archive that is being downloaded into `download`
    /// (bytes from its start, appended to as they arrive) over
    /// `targetFolder`; nothing when this extractor cannot. See EarlyStaging.
    virtual std::unique_ptr<EarlyStaging> beginEarlyStaging(const std::filesystem::path& download,
                                                            const std::filesystem::path& targetFolder)
    {
        (void)download;
        (void)targetFolder;
        return nullptr;
    }

    /// Descomprimir of the complete `archive`, using what `early` (begun
    /// with the same folder while the archive downloaded) already wrote.
    virtual bool applyStaged(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                             std::string& description, EarlyStaging& early)
    {
        (void)early;
        return Descomprimir(archive, targetFolder, description);
    }

    /// Descomprimir, or applyStaged with `early`, placing `extras` with
    /// the patch's files where this extractor can (all or nothing with them),
    /// and saying more of how it went in `report`. By default they are left
    /// out (the caller writes the version afterwards; no file record is
    /// kept) and `report` holds only the description.
    virtual bool applyWith(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                           ApplyReport& report, EarlyStaging* early, const PatchExtras& extras)
    {
        (void)extras;
        return early ? applyStaged(archive, targetFolder, report.description, *early)
                     : Descomprimir(archive, targetFolder, report.description);
    }
};

} // namespace kestrova::updater
