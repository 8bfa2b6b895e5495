// ByteRanges: what a range request asks for, and whether a partial answer delivers exactly that.
#pragma once

#include "UpdateInterfaces.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// The value of the Range header for `range`: "bytes=100-199", "bytes=-8192".
/// The range must not be empty.
std::string rangeHeaderValue(const ByteRange& range);

/// The bytes a partial answer delivers.
struct DeliveredRange {
    std::int64_t first = 0;
    std::int64_t length = 0;
    std::int64_t total = 0; ///< the whole file's length
    friend bool operator==(const DeliveredRange&, const DeliveredRange&) = default;
};

/// What a 206 answer with `contentRange` (and `contentLength`, when sent)
/// delivers, when it is exactly what `asked` names: the same first and last
/// byte (a suffix longer than the file gets all of it), inside a file whose
/// whole length is given, and a Content-Length that agrees. Nothing otherwise:
/// bytes other than those asked for are never taken for them.
std::optional<DeliveredRange> deliveredRange(const ByteRange& asked, std::string_view contentRange,
                                             std::optional<std::int64_t> contentLength);

/// Whether an answer's validator says the file is another than the one
/// `asked` named. Both must be known: a server that identifies nothing is
/// judged by the file's length alone.
bool validatorChanged(std::string_view asked, std::string_view answered);

} // namespace kestrova::updater
