/*
 * Converts the bytes to UTF-16 and then to UTF-8, falling back to code page 437 when a length
 * cannot be used.
 */
#include "OemCodePage.h"

#include "TextEncoding.h"

#include <windows.h>

#include <climits>

namespace kestrova::updater {

std::string oemCodePageToUtf8(std::string_view bytes)
{
    // MultiByteToWideChar takes an int length and fails on zero, so such input must not reach it.
    if (bytes.empty() || bytes.size() > INT_MAX)
        return codePage437ToUtf8(bytes);
    const int length = static_cast<int>(bytes.size());
    const int wideLength = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return codePage437ToUtf8(bytes);
    // Sized exactly: with an explicit input length, the count includes no added terminator.
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, wide.data(), wideLength);
    const int utf8Length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0)
        return codePage437ToUtf8(bytes);
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr, nullptr);
    return utf8;
}

} // namespace kestrova::updater
