// A server's Content-Range header and the record kept beside a partial
// download both come from outside: neither may crash the reader, and whatever
// is read must mean what it says.
#include "DownloadResume.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrova::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto range = parseContentRange(text)) {
        if (range->first < 0 || range->last < range->first ||
            (range->complete && *range->complete <= range->last))
            std::abort();
        const std::string again = "bytes " + std::to_string(range->first) + "-" +
                                  std::to_string(range->last) + "/" +
                                  (range->complete ? std::to_string(*range->complete) : std::string("*"));
        const auto reread = parseContentRange(again);
        if (!reread || reread->first != range->first || reread->last != range->last ||
            reread->complete != range->complete)
            std::abort();
        // Appending is allowed only where the answer runs to the end of the file.
        if (range->first > 0) {
            const auto total = resumedTotal({range->first, ""}, text, std::nullopt, "");
            if (total && (*total != range->last + 1 || (range->complete && *range->complete != *total)))
                std::abort();
        }
    }

    if (const auto record = parseResumeRecord(text)) {
        const auto stored = resumeRecordText(*record);
        if (!stored || parseResumeRecord(*stored) != record)
            std::abort();
    }
    return 0;
}
