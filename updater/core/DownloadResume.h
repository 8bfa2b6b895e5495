#pragma once

// Picking up a patch download where an earlier attempt broke off. The client
// asks for the rest of the file with a byte range; the answer is used only
// when it continues exactly at the end of what is on disk and comes from the
// same version of the file, otherwise the download starts over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// Where an interrupted download goes on from.
struct ResumePoint {
    std::int64_t offset = 0; ///< bytes of the file already on disk
    std::string validator;   ///< what identified the file's version then; empty when the server sent nothing
};

/// The header "Content-Range: bytes first-last/complete" of a 206 answer.
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> complete; ///< nothing for "*"
};

/// Parses a Content-Range value; nothing unless it is a well-formed byte range.
std::optional<ContentRange> parseContentRange(std::string_view header);

/// The validator a later resume must match: a strong entity tag, else the
/// Last-Modified date, else empty. A weak tag ("W/...") cannot vouch for
/// identical bytes, so it is passed over.
std::string resumeValidator(std::string_view etag, std::string_view lastModified);

/// The value of the Range header that asks for everything after `offset`.
std::string rangeRequestValue(std::int64_t offset);

/// The whole file's size when a 206 answer continues the file at `point`:
/// the range starts at the offset and runs to the end of the file, its length
/// agrees with Content-Length, and the answer's validator is the stored one.
/// Nothing when the answer cannot be appended. When the complete size is
/// unknown ("*"), the result is the offset plus the range's length.
std::optional<std::int64_t> resumedTotal(const ResumePoint& point, std::string_view contentRange,
                                         std::optional<std::int64_t> contentLength,
                                         std::string_view validator);

/// What is kept beside a partial download, so that the next attempt knows
/// what the bytes on disk belong to.
struct ResumeRecord {
    std::string url;
    std::string validator;
    friend bool operator==(const ResumeRecord&, const ResumeRecord&) = default;
};

/// The record as stored: two "key=value" lines. Fields holding a line break
/// or NUL cannot be stored; nothing is returned then.
std::optional<std::string> resumeRecordText(const ResumeRecord& record);

/// Reads a stored record; nothing when it is damaged or incomplete.
std::optional<ResumeRecord> parseResumeRecord(std::string_view text);

} // namespace kestrova::updater
