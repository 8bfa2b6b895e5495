/*
 * Decides whether an interrupted download can be continued, working on header values and record
 * text alone, with no input or output of its own. resumeValidator picks what identifies the file's
 * version, and resumeRecordText and parseResumeRecord turn it and the address into stored text and
 * back. rangeRequestValue words the request for the rest, and resumedTotal judges the answer with
 * the help of parseContentRange. Both parsers return nothing on malformed input instead of a
 * partial result.
 */
#include "DownloadResume.h"

#include "WholeNumber.h"

#include <limits>

namespace kestrova::updater {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A run of decimal digits only: no sign, no blanks, no overflow.
std::optional<std::int64_t> digits(std::string_view text)
{
    return parseDigits<std::int64_t>(text);
}

bool storable(std::string_view field)
{
    // The length 3 is given because the literal holds a NUL, where a plain C string would end.
    return field.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const std::string_view urlKey = "url=";
const std::string_view validatorKey = "validator=";

} // namespace

std::optional<ContentRange> parseContentRange(std::string_view header)
{
    header = trimmed(header);
    constexpr std::string_view unit = "bytes ";
    if (header.size() < unit.size())
        return std::nullopt;
    // Setting bit 0x20 folds ASCII capitals to lower case, so "Bytes" passes. The closing space is
    // compared on its own, since a NUL would fold to a space too.
    for (std::size_t i = 0; i < unit.size() - 1; ++i)
        if ((header[i] | 0x20) != unit[i])
            return std::nullopt;
    if (header[unit.size() - 1] != ' ')
        return std::nullopt;
    const std::string_view spec = header.substr(unit.size());

    const auto dash = spec.find('-');
    const auto slash = spec.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return std::nullopt;
    const auto first = digits(spec.substr(0, dash));
    const auto last = digits(spec.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first)
        return std::nullopt;

    ContentRange range{*first, *last, std::nullopt};
    const std::string_view complete = spec.substr(slash + 1);
    if (complete != "*") {
        range.complete = digits(complete);
        // Positions count from zero, so a file of 1000 bytes ends at 999 and the complete size
        // must exceed last.
        if (!range.complete || *range.complete <= range.last)
            return std::nullopt;
    }
    return range;
}

std::string resumeValidator(std::string_view etag, std::string_view lastModified)
{
    etag = trimmed(etag);
    if (!etag.empty() && !etag.starts_with("W/") && !etag.starts_with("w/"))
        return std::string(etag);
    return std::string(trimmed(lastModified));
}

std::string rangeRequestValue(std::int64_t offset)
{
    return "bytes=" + std::to_string(offset) + "-";
}

std::optional<std::int64_t> resumedTotal(const ResumePoint& point, std::string_view contentRange,
                                         std::optional<std::int64_t> contentLength,
                                         std::string_view validator)
{
    if (point.offset <= 0 || validator != point.validator)
        return std::nullopt;
    const auto range = parseContentRange(contentRange);
    if (!range || range->first != point.offset)
        return std::nullopt;
    // Overflow is ruled out: first <= last < max, so the length fits.
    const std::int64_t length = range->last - range->first + 1;
    if (contentLength && *contentLength != length)
        return std::nullopt;
    if (range->complete && *range->complete != range->last + 1)
        return std::nullopt; // only part of the rest: appending it would leave a hole
    // Only a range with "*" can get here with the largest value: a stated complete size is greater
    // than last.
    if (range->last == std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    // With offset 500, "bytes 500-999/1000" has length 500 and gives 1000.
    return range->last + 1;
}

std::optional<std::string> resumeRecordText(const ResumeRecord& record)
{
    // A line break inside a field would shift the lines parseResumeRecord splits on.
    if (!storable(record.url) || !storable(record.validator))
        return std::nullopt;
    return std::string(urlKey) + record.url + "\n" + std::string(validatorKey) + record.validator + "\n";
}

std::optional<ResumeRecord> parseResumeRecord(std::string_view text)
{
    const auto firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view urlLine = text.substr(0, firstEnd);
    const std::string_view rest = text.substr(firstEnd + 1);
    const auto secondEnd = rest.find('\n');
    // The second line break must be the last character, so a record cut short or with text after
    // it is refused.
    if (secondEnd == std::string_view::npos || secondEnd + 1 != rest.size())
        return std::nullopt;
    const std::string_view validatorLine = rest.substr(0, secondEnd);
    if (!urlLine.starts_with(urlKey) || !validatorLine.starts_with(validatorKey))
        return std::nullopt;
    ResumeRecord record{std::string(urlLine.substr(urlKey.size())),
                        std::string(validatorLine.substr(validatorKey.size()))};
    // An empty validator is accepted, as resumeValidator can yield one; an empty address is not.
    if (record.url.empty() || !storable(record.url) || !storable(record.validator))
        return std::nullopt;
    return record;
}

} // namespace kestrova::updater
