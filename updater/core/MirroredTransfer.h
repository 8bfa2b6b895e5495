// MirroredTransfer: the patch archives fetched from the operator's mirrors first, the update address last.
#pragma once

#include "UpdateInterfaces.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::updater {

/// Whether `relative` (a path below the update address) names a patch
/// archive the mirrors serve: "update/Parche<N>.zip" or its companion
/// "update/Parche<N>.dif.zip". Signatures, the version file and anything
/// else are the update address's alone.
bool isMirroredArchive(std::string_view relative);

/// A Transfer over another one that asks for the patch archives under the
/// update address at the operator's mirrors first, in the order they are
/// listed, and at the update address itself last. Every other request (the
/// probe, the version file, every ".sig") goes to the update address
/// through the transfer beneath, untouched; so does everything while no
/// mirror is set.
///
/// A source gives way to the next one on a failure that is its own: no
/// answer, refused, timed out, an error status, a body cut short of the
/// length its answer announced (or of the signed length: `maximumLength`
/// is the archive's exact size), a body longer than signed, a range
/// answered with other bytes. Each time one line goes to the note (the run
/// log), as does the mirror each download's answer comes from. A source
/// that failed is skipped for the rest of the check: the check begins with
/// its probe, and from each probe on every source is tried again. A failure on this computer (the disk full,
/// a file that cannot be written) is told as it is: another source would meet it too. When the last source
/// fails its failure reaches the caller as the transfer beneath told it.
///
/// A download that breaks off at one source goes on at the next from the
/// bytes on disk with the first source's validator: the transfer beneath
/// appends the answer only when it names the same version of the file, and
/// fetches the whole file otherwise. A range request's validator is the
/// one the source asked gave (that source's own for the same file when it
/// named one earlier, none otherwise): each repaired file is checked
/// against its recorded SHA-256 before it stays, whichever source sent it.
///
/// Like any Transfer: one operation at a time, every callback from the
/// event loop of the transfer beneath (never from inside a call), and
/// nothing after cancel().
class MirroredTransfer final : public Transfer {
public:
    using Note = std::function<void(const std::string&)>;

    explicit MirroredTransfer(Transfer& inner);
    ~MirroredTransfer() override;
    MirroredTransfer(const MirroredTransfer&) = delete;
    MirroredTransfer& operator=(const MirroredTransfer&) = delete;

    /// The update address (ending with "/") and the mirrors of its archives,
    /// each an address ending with "/" laid out like it, in the order they
    /// are tried. Requests under any other address are not mirrored.
    void setMirrors(std::string updateUrl, std::vector<std::string> mirrors);
    /// Where each move to the next source is told, in Spanish.
    void setNote(Note note) { m_note = std::move(note); }

    void probe(const std::string& url, const std::filesystem::path& file,
               std::function<void()> done) override;
    void fetchText(const std::string& url, std::function<void(std::optional<std::string>)> done) override;
    void startDownload(const std::string& url, const std::filesystem::path& file,
                       const std::optional<ResumePoint>& resume, std::optional<std::int64_t> maximumLength,
                       DownloadListener& listener) override;
    void fetchRange(const RangeRequest& request, std::function<void(const RangeAnswer&)> done) override;
    void fetchRangeToFile(const RangeRequest& request, const std::filesystem::path& file,
                          std::function<void(const RangeAnswer&)> done) override;
    void cancel() override;
    void setUserAgent(const std::string& userAgent) override { m_inner.setUserAgent(userAgent); }
    std::optional<TransferFailure> lastFailure() const override { return m_inner.lastFailure(); }
    /// The source that last delivered `url` (a mirror) is skipped for the
    /// rest of the check; true when the update address is left to ask.
    bool distrust(const std::string& url) override;

private:
    class Relay;

    /// What runs through the sources: a download or a range request.
    struct Operation {
        enum class Kind { None, Download, Range, RangeToFile };
        Kind kind = Kind::None;
        std::string relative; ///< below every source's address
        std::size_t source = 0;
        // A download.
        std::filesystem::path file;
        std::optional<ResumePoint> resume;
        std::optional<std::int64_t> maximumLength;
        DownloadListener* listener = nullptr;
        bool answered = false; ///< the source's answer was taken: the file holds its bytes
        std::string validator;
        std::int64_t written = 0;
        std::optional<std::int64_t> announced;
        // A range request.
        RangeRequest request;
        std::function<void(const RangeAnswer&)> done;
    };

    /// The part of `url` below the update address when it names an archive
    /// the mirrors serve and mirrors are set.
    std::optional<std::string> mirroredPart(const std::string& url) const;
    std::size_t origin() const { return m_sources.size() - 1; }
    /// The first source from `from` on that has not failed; the update
    /// address whatever happened.
    std::size_t usable(std::size_t from) const;
    void askDownload();
    void askRange();
    void rangeAnswered(const RangeAnswer& answer);
    void downloadStarted(const DownloadStart& start);
    void downloadProgress(std::int64_t bytesWritten);
    void downloadFinished(std::int64_t bytesWritten);
    void downloadFailed(const TransferFailure& failure);
    /// The running source failed (`cause`, a clause): it is skipped from
    /// now on, and the note says which source comes next.
    void giveWay(const std::string& cause);
    /// The validator to send to `source` for a request that carries `validator`.
    std::string validatorFor(std::size_t source, const std::string& relative,
                             const std::string& validator) const;
    /// "al espejo <address>" or "a la dirección de actualización <address>".
    std::string sourceText(std::size_t source) const;
    void note(const std::string& line) const;

    Transfer& m_inner;
    std::unique_ptr<Relay> m_relay;
    Note m_note;
    std::string m_updateUrl;
    std::vector<std::string> m_sources; ///< the mirrors, then the update address
    std::vector<bool> m_failed;         ///< by source, since the last probe
    /// Which source delivered each archive last (for distrust).
    std::map<std::string, std::size_t> m_servedBy;
    /// The validator each source answered with, by source and archive.
    std::map<std::pair<std::size_t, std::string>, std::string> m_validators;
    Operation m_operation;
    unsigned m_generation = 0; ///< callbacks of an operation replaced or cancelled are dropped
};

} // namespace kestrova::updater
