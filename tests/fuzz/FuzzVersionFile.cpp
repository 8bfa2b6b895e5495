// The local version file and the server's VEREXE.txt go through one parser.
#include "VersionFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto version = kestrova::updater::parseVersionText(text)) {
        // Whatever parses must survive being written and read back.
        if (kestrova::updater::parseVersionText(kestrova::updater::versionFileBytes(*version)) != version)
            std::abort();
    }
    return 0;
}
