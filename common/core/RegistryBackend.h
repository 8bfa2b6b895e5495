#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova {

/// A registry key handle as the Windows registry hands them out: an opaque
/// number, 0 being the null handle.
using RegKey = std::uintptr_t;

/// Names below avoid the Windows SDK spellings on purpose: those are macros.
namespace reg {

/// The current user's hive, the one root every caller of the game settings uses.
inline constexpr RegKey kCurrentUser = 0x80000001u;

/// Value types (the Windows REG_* numbers).
inline constexpr std::uint32_t kTypeNone = 0;
inline constexpr std::uint32_t kTypeSz = 1;
inline constexpr std::uint32_t kTypeExpandSz = 2;
inline constexpr std::uint32_t kTypeBinary = 3;
inline constexpr std::uint32_t kTypeDword = 4;
inline constexpr std::uint32_t kTypeMultiSz = 7;
inline constexpr std::uint32_t kTypeQword = 11;

/// Windows result codes.
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kFileNotFound = 2;
inline constexpr std::int32_t kAccessDenied = 5;
inline constexpr std::int32_t kInvalidHandle = 6;
inline constexpr std::int32_t kInvalidParameter = 87;
inline constexpr std::int32_t kBadPathname = 161;
inline constexpr std::int32_t kMoreData = 234;
inline constexpr std::int32_t kRegistryCorrupt = 1015;
inline constexpr std::int32_t kKeyDeleted = 1018;

/// Access masks for openKey.
inline constexpr std::uint32_t kAccessAllBasic = 0x3F; // query, set, create subkey, enumerate, notify, link
inline constexpr std::uint32_t kAccessMaximumAllowed = 0x02000000;

} // namespace reg

/// The registry operations the game settings routines are written against,
/// shaped after the Win32 calls so the routines read the same on every
/// platform. Key paths, value names and text data are UTF-8; every call
/// returns a Windows result code (reg::kSuccess on success).
class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;

    /// Opens an existing key `path` below `root` (a root constant or an open
    /// handle). Never creates anything. On failure `key` is set to 0.
    virtual std::int32_t openKey(RegKey root, std::string_view path, std::uint32_t access, RegKey& key) = 0;

    /// Opens `path` below `root`, creating every missing part of it.
    /// On failure `key` is set to 0.
    virtual std::int32_t createKey(RegKey root, std::string_view path, RegKey& key) = 0;

    /// Reports the type and byte size of value `name` and copies its bytes.
    /// With `data` null only `type` and `size` are filled. With a buffer
    /// smaller than the value, returns reg::kMoreData and sets `size` to the
    /// size needed. `type` and `size` may be null when not wanted (`size`
    /// must be given together with `data`).
    virtual std::int32_t queryValue(RegKey key, std::string_view name, std::uint32_t* type, char* data,
                                    std::uint32_t* size) = 0;

    /// Stores value `name` with `type` and exactly `size` bytes from `data`,
    /// replacing any earlier value of that name.
    virtual std::int32_t setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                                  std::uint32_t size) = 0;

    /// Closes a handle opened by openKey or createKey.
    virtual std::int32_t closeKey(RegKey key) = 0;
};

} // namespace kestrova
