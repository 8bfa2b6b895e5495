// NextPatchPrefetch: the download of the next patch while one is applied, and how it ended.
#pragma once

// While patch N is applied the transfer is idle, so patch N+1 downloads
// meanwhile. Patches still take effect strictly in order: nothing of N+1 is
// judged before N is in place. How its download ended (the transfer may
// finish it long before N is applied) is therefore held here, and handed
// over as a record once N is in place; should N fail, it is dropped unseen
// and the bytes stay for the next check.

#include "UpdateInterfaces.h"

#include <cstdint>
#include <optional>

namespace kestrova::updater {

/// How a patch download ended, as the transfer told it.
struct DownloadEnd {
    static DownloadEnd finished(std::int64_t bytesWritten) { return {bytesWritten, std::nullopt}; }
    static DownloadEnd failed(const TransferFailure& failure) { return {0, failure}; }

    std::int64_t bytesWritten = 0;          ///< the file's size once the body ended
    std::optional<TransferFailure> failure; ///< set when the download failed
};

class NextPatchPrefetch {
public:
    /// Patch `patch` starts to download while the one before it is applied.
    void start(std::int16_t patch);

    /// Whether a download runs ahead, or has ended and waits to be looked at.
    bool running() const { return m_patch.has_value(); }

    /// The patch downloaded ahead (only while running()).
    std::int16_t patch() const { return *m_patch; }

    /// Keeps `end` when it is the end of the download ahead (true); false
    /// when nothing runs ahead: the end is the current patch's own.
    bool hold(const DownloadEnd& end);

    /// The patch before it is in place: the download ahead becomes the
    /// current patch's own and nothing runs ahead any more. Returns how it
    /// ended, when it has; while it still runs its end comes from the
    /// transfer as for any patch.
    std::optional<DownloadEnd> takeOver();

    /// Stops the download ahead: `transfer` too, while it still works for
    /// it. Nothing runs ahead afterwards.
    void stop(Transfer& transfer);

private:
    std::optional<std::int16_t> m_patch;
    std::optional<DownloadEnd> m_end;
};

} // namespace kestrova::updater
