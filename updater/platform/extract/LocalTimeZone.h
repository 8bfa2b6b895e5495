#pragma once

namespace kestrova::updater {

/// Call once at the start of a program that extracts patches, before any
/// thread starts. The extraction library turns every entry's date into a
/// time with mktime(), several times per entry, and the C library then looks
/// at the system's zone file again on each call unless the TZ variable names
/// the zone. Naming the system's own zone when TZ is unset keeps local time
/// exactly as it was and saves that look-up: a patch of 20,000 small files
/// made 120,000 of them. Does nothing where the system keeps no zone file.
void pinLocalTimeZone();

} // namespace kestrova::updater
