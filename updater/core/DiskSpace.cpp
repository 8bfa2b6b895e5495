#include "DiskSpace.h"

#include <algorithm>
#include <system_error>

namespace kestrova::updater {

std::uintmax_t diskReserve(std::uintmax_t capacity)
{
    constexpr std::uintmax_t largest = std::uintmax_t{256} * 1024 * 1024;
    return std::min(largest, capacity / 50);
}

bool fitsWithReserve(const std::filesystem::path& where, std::uintmax_t bytes)
{
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(where, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1))
        return true;
    const std::uintmax_t reserve = diskReserve(space.capacity);
    return space.available >= reserve && space.available - reserve >= bytes;
}

} // namespace kestrova::updater
