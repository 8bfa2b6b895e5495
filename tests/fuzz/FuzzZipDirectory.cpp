// The central directory and the local headers of a downloaded patch are read
// before anything of it is extracted.
#include "ZipDirectory.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrova::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = parseZipDirectory(bytes);
    // Every record takes at least 46 bytes.
    if (entries && entries->size() > size / 46)
        std::abort();
    if (const auto local = parseZipLocalHeader(bytes)) {
        if (local->headerSize > size)
            std::abort();
        if (entries && !entries->empty())
            (void)zipHeaderMismatch(entries->front(), *local);
    }
    return 0;
}
