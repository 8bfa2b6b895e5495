// DownloadDisplay: what the player sees of one patch download.
#include "DownloadDisplay.h"

namespace kestrova::updater {

namespace {

constexpr LogColour green{0, 255, 0};

} // namespace

DownloadDisplay::DownloadDisplay(UpdateView& view)
    : m_view(view), m_clock([] { return std::chrono::steady_clock::now(); })
{
}

void DownloadDisplay::requested(const std::filesystem::path& fillPicture)
{
    m_length.reset();
    m_lengthUnknown = false;
    m_shown = -1;
    m_throttle.reset();
    m_view.setProgressFillPicture(fillPicture);
}

void DownloadDisplay::started(std::optional<std::int64_t> totalLength, std::int64_t resumedFrom)
{
    m_length = totalLength && *totalLength >= 0 ? totalLength : std::nullopt;
    m_lengthUnknown = !m_length;
    m_view.setProgressMaximum(m_length.value_or(0));
    m_view.addLogLine("Descarga iniciada.", green);
    if (resumedFrom > 0)
        m_view.addLogLine("Se reanuda la descarga interrumpida.", green);
    // The bar goes on from what is already there rather than from zero.
    m_throttle.reset();
    show(resumedFrom);
}

void DownloadDisplay::reading(std::int64_t totalLength)
{
    m_length = totalLength;
    m_lengthUnknown = false;
    m_view.setProgressMaximum(totalLength);
    m_throttle.reset();
    show(0);
}

void DownloadDisplay::progress(std::int64_t bytes)
{
    if (m_throttle.due(m_clock()))
        show(bytes);
}

void DownloadDisplay::finished(std::int64_t bytes)
{
    // A redraw held back by the pace would leave the bar short of full.
    if (m_shown != bytes)
        show(bytes);
    m_view.addLogLine("Descarga finalizada", green);
    m_view.setSizeLabel(finishedSizeLabel(bytes));
    m_view.setProgressValue(0);
}

void DownloadDisplay::show(std::int64_t bytes)
{
    m_shown = bytes;
    const ProgressDisplay display = progressDisplay(bytes, m_length, m_decimalSeparator);
    m_view.setProgressValue(display.barValue);
    m_view.setProgressText(display.barText);
    m_view.setSizeLabel(display.sizeLabel);
}

} // namespace kestrova::updater
