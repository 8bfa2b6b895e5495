#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrova::updater {

/// Space an update leaves free on the player's disk: 2 % of the file
/// system, at most 256 MiB. The game, the system and other programs keep
/// room to work even when a patch takes all the rest.
std::uintmax_t diskReserve(std::uintmax_t capacity);

/// Whether `bytes` more can be written on the file system that holds `where`
/// (an existing file or folder) and still leave the reserve free. When the
/// free space cannot be read, nothing is refused on that account: the write
/// itself then reports a full disk.
bool fitsWithReserve(const std::filesystem::path& where, std::uintmax_t bytes);

/// The room on the file system that holds `where`: what is free, and the
/// part of it an update leaves alone (diskReserve). Nothing when the system
/// does not tell.
struct DiskRoom {
    std::uintmax_t available = 0;
    std::uintmax_t reserve = 0;
};
std::optional<DiskRoom> diskRoom(const std::filesystem::path& where);

} // namespace kestrova::updater
