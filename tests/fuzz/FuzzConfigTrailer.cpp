// The trailer is read from the end of an executable that anyone may have edited.
#include "ConfigTrailer.h"
#include "PropertyBlock.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrova::launcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The input as a whole file, and as a bare property block.
    const PropertyBlock fromFile = parseConfigTrailer(bytes);
    const PropertyBlock fromBlock = parsePropertyBlock(bytes);
    for (const PropertyBlock* block : {&fromFile, &fromBlock}) {
        for (const char* name : {"Lpage", "Rpage", "RunString", "SitioWeb", "Foro"})
            (void)ReadConfigValue(*block, name);
        // What was parsed can be written again and reads back the same values.
        if (!block->empty()) {
            if (const auto rebuilt = buildPropertyBlock(block->entries)) {
                const PropertyBlock again = parsePropertyBlock(*rebuilt);
                if (again.entries.size() != block->entries.size())
                    std::abort();
                for (const auto& entry : block->entries)
                    if (ReadConfigValue(again, entry.name) != ReadConfigValue(*block, entry.name))
                        std::abort();
            }
        }
    }
    return 0;
}
