#pragma once

#include "RegistryBackend.h"

namespace kestrova {

/// The current user's settings store of this platform: the Windows registry
/// on Windows, a file-backed store (see FileRegistry) elsewhere. Programs pass
/// it to the settings routines; tests pass a store of their own instead.
RegistryBackend& platformRegistry();

} // namespace kestrova
