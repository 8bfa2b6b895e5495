/*
 * Tells whether a write fits on a disk while part of it stays free: fitsWithReserve compares the
 * size with what diskRoom reports, whose reserve comes from diskReserve.
 */
#include "DiskSpace.h"

#include <algorithm>
#include <system_error>

namespace kestrova::updater {

std::uintmax_t diskReserve(std::uintmax_t capacity)
{
    constexpr std::uintmax_t largest = std::uintmax_t{256} * 1024 * 1024;
    // The cap takes over at 12.5 GiB (12800 MiB / 50 = 256 MiB).
    return std::min(largest, capacity / 50);
}

std::optional<DiskRoom> diskRoom(const std::filesystem::path& where)
{
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(where, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1))
        return std::nullopt;
    return DiskRoom{space.available, diskReserve(space.capacity)};
}

bool fitsWithReserve(const std::filesystem::path& where, std::uintmax_t bytes)
{
    const auto room = diskRoom(where);
    if (!room)
        return true;
    // The first test keeps the unsigned subtraction from wrapping when less than the reserve is
    // free.
    return room->available >= room->reserve && room->available - room->reserve >= bytes;
}

} // namespace kestrova::updater
