// NextPatchPrefetch: the download of the next patch while one is applied, and how it ended.
#include "NextPatchPrefetch.h"

#include <utility>

namespace kestrova::updater {

void NextPatchPrefetch::start(std::int16_t patch)
{
    m_patch = patch;
    m_end.reset();
}

bool NextPatchPrefetch::hold(const DownloadEnd& end)
{
    if (!running())
        return false;
    m_end = end;
    return true;
}

std::optional<DownloadEnd> NextPatchPrefetch::takeOver()
{
    m_patch.reset();
    return std::exchange(m_end, std::nullopt);
}

void NextPatchPrefetch::stop(Transfer& transfer)
{
    // A download that has ended leaves nothing of the transfer's to stop.
    if (running() && !m_end)
        transfer.cancel();
    m_patch.reset();
    m_end.reset();
}

} // namespace kestrova::updater
