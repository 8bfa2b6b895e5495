#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text in the programs is UTF-8. Files written on Windows by other tools may
// hold Windows-1252 instead; these routines move text between the two.
namespace kestrova {

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

/// Windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined
/// become the C1 control characters of the same number, as Windows maps them,
/// so that writing the text back restores the same bytes.
std::string windows1252ToUtf8(std::string_view bytes);

/// UTF-8 text as Windows-1252 bytes, or nothing when a character has no
/// Windows-1252 form (or the text is not UTF-8).
std::optional<std::string> utf8ToWindows1252(std::string_view text);

/// Code page 437 bytes (the IBM PC code page, which the zip format names for
/// entry names without its UTF-8 flag) as UTF-8. Every byte has a character,
/// so nothing is ever refused; bytes below 0x80 are ASCII.
std::string codePage437ToUtf8(std::string_view bytes);

/// The text as UTF-8: unchanged when it already is, otherwise read as Windows-1252.
std::string toUtf8(std::string_view bytes);

/// UTF-8 text as UTF-16. A byte that does not start a valid sequence becomes
/// U+FFFD, so any bytes convert.
std::u16string utf8ToUtf16(std::string_view text);

/// UTF-16 text as UTF-8. A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

/// UTF-8 text for the wide ("W") Win32 calls, whose wchar_t holds UTF-16
/// there (UTF-32 elsewhere); invalid bytes become U+FFFD as in utf8ToUtf16.
std::wstring utf8ToWide(std::string_view text);

/// The reverse of utf8ToWide.
std::string wideToUtf8(std::wstring_view text);

/// The first `maxCharacters` characters of UTF-8 text, never splitting a
/// character. A byte that does not start a valid sequence counts as one character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxCharacters);

} // namespace kestrova
