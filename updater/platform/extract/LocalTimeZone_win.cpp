#include "LocalTimeZone.h"

namespace kestrova::updater {

// The Windows C runtime keeps the zone it read; there is nothing to pin.
void pinLocalTimeZone() {}

} // namespace kestrova::updater
