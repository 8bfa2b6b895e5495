// The settings store file can be edited by hand or cut short by a crash.
#include "RegFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kestrova::RegFileContent content = kestrova::parseRegFile(text);
    // Whatever was understood is written out and read back unchanged.
    const kestrova::RegFileContent again = kestrova::parseRegFile(kestrova::formatRegFile(content.tree));
    if (!again.complete() || !(again.tree == content.tree))
        std::abort();
    return 0;
}
