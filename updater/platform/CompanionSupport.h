// CompanionSupport: whether this build applies companion archives of differences, and with what.
#pragma once

#include "CompanionApplier.h"

namespace kestrova::updater {

/// The applier of companion archives this build has (it lives as long as
/// the program); nothing in a build without HDiffPatch, which takes every
/// patch from its full archive.
CompanionApplier* companionApplier();

} // namespace kestrova::updater
