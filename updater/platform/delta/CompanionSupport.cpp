// A build with HDiffPatch applies companion archives of differences.
#include "CompanionSupport.h"

#include "CompanionApply.h"

namespace kestrova::updater {

CompanionApplier* companionApplier()
{
    static delta::CompanionExtractor applier;
    return &applier;
}

} // namespace kestrova::updater
