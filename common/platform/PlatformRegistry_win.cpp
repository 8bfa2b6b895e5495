/*
 * Carries the RegistryBackend calls over to the wide Win32 registry functions, converting key
 * paths, value names and text data between UTF-8 and UTF-16 on the way. Keys travel as plain
 * RegKey numbers and are turned back into HKEY for each call. Results are Win32 error codes passed
 * straight through, and the sizes exchanged with callers count UTF-8 bytes for text and raw bytes
 * for other data.
 */
#include "PlatformRegistry.h"

#include "TextEncoding.h"

#include <string>
#include <windows.h>

namespace kestrova {

namespace {

// The programs speak UTF-8; the registry keeps UTF-16. Names and text data
// are converted on the way in and out, so any character a player types
// survives, whatever the system's ANSI code page.
bool holdsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

HKEY toHkey(RegKey key)
{
    // The predefined roots are sign-extended on 64-bit Windows.
    if (key == reg::kCurrentUser)
        return HKEY_CURRENT_USER;
    return reinterpret_cast<HKEY>(key);
}

RegKey fromHkey(HKEY key)
{
    return reinterpret_cast<RegKey>(key);
}

class WinRegistry final : public RegistryBackend {
public:
    std::int32_t openKey(RegKey root, std::string_view path, std::uint32_t access, RegKey& key) override
    {
        HKEY opened = nullptr;
        const LONG result = RegOpenKeyExW(toHkey(root), utf8ToWide(path).c_str(), 0, access, &opened);
        // A failed open leaves 0 in `key`, which queryValue, setValue and closeKey answer with
        // ERROR_INVALID_HANDLE.
        key = result == ERROR_SUCCESS ? fromHkey(opened) : 0;
        return result;
    }

    std::int32_t createKey(RegKey root, std::string_view path, RegKey& key) override
    {
        HKEY opened = nullptr;
        // A key that already exists is opened with its values kept, so callers need not look for
        // it first.
        const LONG result =
            RegCreateKeyExW(toHkey(root), utf8ToWide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &opened, nullptr);
        key = result == ERROR_SUCCESS ? fromHkey(opened) : 0;
        return result;
    }

    std::int32_t queryValue(RegKey key, std::string_view name, std::uint32_t* type, char* data,
                            std::uint32_t* size) override
    {
        if (!key)
            return ERROR_INVALID_HANDLE;
        if (data && !size)
            return ERROR_INVALID_PARAMETER;
        const std::wstring wideName = utf8ToWide(name);
        DWORD storedType = REG_NONE;
        DWORD storedSize = 0;
        // Asks for type and size only, without a buffer: the type decides below whether the data
        // must be converted.
        LONG result =
            RegQueryValueExW(toHkey(key), wideName.c_str(), nullptr, &storedType, nullptr, &storedSize);
        if (result != ERROR_SUCCESS)
            return result;
        if (type)
            *type = storedType;
        std::string bytes;
        if (holdsText(storedType)) {
            std::wstring wide;
            do {
                // Rounds an odd byte count up to whole UTF-16 units: 7 stored bytes give 4 units,
                // an 8-byte buffer. If another program enlarges the value between the calls,
                // ERROR_MORE_DATA brings the new size and the loop tries again with it.
                wide.assign((storedSize + 1) / 2, L'\0');
                storedSize = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
                result = RegQueryValueExW(toHkey(key), wideName.c_str(), nullptr, &storedType,
                                          reinterpret_cast<BYTE*>(wide.data()), &storedSize);
            } while (result == ERROR_MORE_DATA);
            if (result != ERROR_SUCCESS)
                return result;
            wide.resize(storedSize / sizeof(wchar_t));
            bytes = wideToUtf8(wide);
        } else {
            // Unconverted data keeps its stored size, so a caller asking only for the size is
            // answered from the first call.
            if (!data) {
                if (size)
                    *size = storedSize;
                return ERROR_SUCCESS;
            }
            // Goes in as the caller's capacity and comes back as the bytes written, or as the
            // bytes needed when the buffer is too small.
            DWORD available = *size;
            result = RegQueryValueExW(toHkey(key), wideName.c_str(), nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(data), &available);
            *size = available;
            return result;
        }
        const auto needed = static_cast<std::uint32_t>(bytes.size());
        // The size of text is known only after conversion: "Canción" with its terminator takes 16
        // bytes in the registry but 9 in UTF-8, so an 8-byte buffer gets ERROR_MORE_DATA and 9 in
        // `*size`.
        if (data && *size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (data)
            bytes.copy(data, bytes.size());
        if (size)
            *size = needed;
        return ERROR_SUCCESS;
    }

    std::int32_t setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                          std::uint32_t size) override
    {
        if (!key)
            return ERROR_INVALID_HANDLE;
        const std::wstring wideName = utf8ToWide(name);
        if (holdsText(type)) {
            // The caller's size counts UTF-8 bytes, so the length handed on is computed afresh
            // from the UTF-16 text.
            const std::wstring wide = utf8ToWide(std::string_view(data ? data : "", size));
            return RegSetValueExW(toHkey(key), wideName.c_str(), 0, type,
                                  reinterpret_cast<const BYTE*>(wide.data()),
                                  static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
        }
        return RegSetValueExW(toHkey(key), wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data),
                              size);
    }

    std::int32_t closeKey(RegKey key) override
    {
        if (!key)
            return ERROR_INVALID_HANDLE;
        return RegCloseKey(toHkey(key));
    }
};

} // namespace

RegistryBackend& platformRegistry()
{
    // The object holds no state and does not track open keys; each one lasts until the caller
    // passes it to closeKey.
    static WinRegistry registry;
    return registry;
}

} // namespace kestrova
