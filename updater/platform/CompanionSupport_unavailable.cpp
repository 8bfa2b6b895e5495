// A build without HDiffPatch: every patch comes from its full archive.
#include "CompanionSupport.h"

namespace kestrova::updater {

CompanionApplier* companionApplier()
{
    return nullptr;
}

} // namespace kestrova::updater
