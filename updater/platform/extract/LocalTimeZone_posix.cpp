#include "LocalTimeZone.h"

#include <cstdlib>

namespace kestrova::updater {

void pinLocalTimeZone()
{
    // ":" + a path: the zone is read from that file, once. The file is the
    // one the C library reads when TZ is unset, so nothing else changes.
    setenv("TZ", ":/etc/localtime", 0);
}

} // namespace kestrova::updater
