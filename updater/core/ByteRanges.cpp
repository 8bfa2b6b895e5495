/*
 * Turns a byte range into the Range header of a request and judges the answer by its Content-Range
 * and, when sent, its length. A mismatch gives nothing, not a shortened range. A separate test
 * compares validators and reports a change only when both are non-empty and differ.
 */
#include "ByteRanges.h"

#include "DownloadResume.h"

namespace kestrova::updater {

std::string rangeHeaderValue(const ByteRange& range)
{
    if (range.suffix)
        return "bytes=-" + std::to_string(range.length);
    return "bytes=" + std::to_string(range.first) + "-" + std::to_string(range.first + range.length - 1);
}

std::optional<DeliveredRange> deliveredRange(const ByteRange& asked, std::string_view contentRange,
                                             std::optional<std::int64_t> contentLength)
{
    const std::optional<ContentRange> range = parseContentRange(contentRange);
    if (!range || !range->complete || asked.length <= 0)
        return std::nullopt;
    const std::int64_t total = *range->complete;
    if (range->last >= total)
        return std::nullopt;
    DeliveredRange delivered{range->first, range->last - range->first + 1, total};
    if (asked.suffix) {
        // A suffix of 8192 on a file of 5000 bytes expects 5000, so the answer must run from 0 to
        // 4999.
        const std::int64_t expected = asked.length < total ? asked.length : total;
        if (range->first != total - expected || range->last != total - 1)
            return std::nullopt;
    } else if (range->first != asked.first || delivered.length != asked.length) {
        return std::nullopt;
    }
    if (contentLength && *contentLength != delivered.length)
        return std::nullopt;
    return delivered;
}

bool validatorChanged(std::string_view asked, std::string_view answered)
{
    return !asked.empty() && !answered.empty() && asked != answered;
}

} // namespace kestrova::updater
