/*
 * Creates one file-backed store on the first call and returns that same one afterwards.
 */
#include "PlatformRegistry.h"

#include "FileRegistry.h"

namespace kestrova {

RegistryBackend& platformRegistry()
{
    static FileRegistry registry(defaultRegistryFile());
    return registry;
}

} // namespace kestrova
