// DownloadDisplay: what the player sees of one patch download.
#pragma once

// The bar, its text, the size label under it and the download's own log
// lines, from the answer's first byte to its last. The arithmetic and the
// texts are DownloadProgress's; this keeps what one download has shown so
// far and paces the redraws.

#include "DownloadProgress.h"
#include "UpdateInterfaces.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrova::updater {

class DownloadDisplay {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DownloadDisplay(UpdateView& view);

    /// The decimal separator of the player's locale, for the size label.
    void setDecimalSeparator(char separator) { m_decimalSeparator = separator; }
    /// The clock that paces redraws of the bar.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    /// A download is asked for: the bar will be filled with `fillPicture`,
    /// and nothing is known of the answer yet.
    void requested(const std::filesystem::path& fillPicture);

    /// The answer has started, `resumedFrom` bytes already on disk: a full
    /// bar is `totalLength` (0 when the answer gave none, or a negative one).
    void started(std::optional<std::int64_t> totalLength, std::int64_t resumedFrom);

    /// Not a download: `totalLength` bytes of the client's files are read
    /// (the full check), shown on the same bar and label; no log lines.
    void reading(std::int64_t totalLength);

    /// `bytes` are on disk (or read): redrawn when a redraw is due.
    void progress(std::int64_t bytes);

    /// The whole body, `bytes` long, is on disk: its last state is shown,
    /// then its size in bytes over an empty bar.
    void finished(std::int64_t bytes);

    /// The whole length the answer announced; nothing before an answer or
    /// when it announced none.
    std::optional<std::int64_t> announcedLength() const { return m_length; }
    /// Whether the answer being written announced no length (false before
    /// an answer).
    bool lengthUnknown() const { return m_lengthUnknown; }

private:
    void show(std::int64_t bytes);

    UpdateView& m_view;
    Clock m_clock;
    char m_decimalSeparator = '.';
    std::optional<std::int64_t> m_length;
    bool m_lengthUnknown = false;
    std::int64_t m_shown = -1; ///< the byte count the bar last showed
    RedrawThrottle m_throttle;
};

} // namespace kestrova::updater
