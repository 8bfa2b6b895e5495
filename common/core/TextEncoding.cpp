/*
 * Converts text between UTF-8, UTF-16, wide strings and two single-byte code pages, one character
 * at a time. Everything that reads UTF-8 goes through decodeOne, and everything that builds it
 * from code points goes through appendUtf8, so the rules for valid sequences live in one place.
 * Functions differ in how they meet bad input: isValidUtf8 and utf8ToWindows1252 stop, while the
 * UTF-16 and wide conversions put U+FFFD in its place and go on. No state is kept between calls.
 */
#include "TextEncoding.h"

#include <array>
#include <cstdint>

namespace kestrova {

namespace {

// Unicode characters of the Windows-1252 bytes 0x80..0x9F.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to four bytes, the first carrying the length in its top bits and the others six bits
// each. U+20AC becomes E2 82 AC. The value is not checked here, so callers must keep out
// surrogates and anything above U+10FFFF.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Validity is judged by length, never by character: a NUL byte is a valid character 0 of length 1.
struct Decoded {
    char32_t character = 0;
    std::size_t length = 0; ///< 0: no valid sequence starts here
};

// Needs at to be below text.size(), since the lead byte is read without a check. Callers step over
// one byte, or give up, when the length comes back 0.
Decoded decodeOne(std::string_view text, std::size_t at)
{
    // char may be signed, and the comparisons below need values from 0 to 255.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // The lead byte gives the length and the top bits of the character; minimum is the smallest
    // character that needs that length. A continuation byte in this place matches no pattern and
    // is refused.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    // A sequence cut off by the end of the text is invalid, and the loop below relies on this
    // bound.
    if (at + length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {};
        // For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives U+00E9.
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum of 0x80, so an overlong form is refused. ED A0 80
    // gives U+D800, a surrogate, and is refused too.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {};
    return {c, length};
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    // Empty text never enters the loop and is valid.
    for (std::size_t at = 0; at < bytes.size();) {
        const auto decoded = decodeOne(bytes, at);
        if (decoded.length == 0)
            return false;
        at += decoded.length;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        // Outside this range a Windows-1252 byte equals its Unicode number. Inside it the table
        // decides: 0x80 takes entry 0, U+20AC.
        if (b >= 0x80 && b <= 0x9F)
            appendUtf8(out, kHighControls[b - 0x80]);
        else
            appendUtf8(out, b);
    }
    return out;
}

std::string codePage437ToUtf8(std::string_view bytes)
{
    // The upper half of code page 437, from 0x80.
    static constexpr char16_t kUpperHalf[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
        0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
        0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
        0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
        0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
        0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        // The comparison also guards the index, which starts at 0 for byte 0x80.
        appendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kUpperHalf[b - 0x80]});
    }
    return out;
}

// All or nothing: one character without a byte gives up the whole result, so no partly converted
// text gets out.
std::optional<std::string> utf8ToWindows1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = decodeOne(text, at);
        if (decoded.length == 0)
            return std::nullopt;
        at += decoded.length;
        const char32_t c = decoded.character;
        // U+0080 to U+009F are left out here and must be looked up. U+0081 stands in the table at
        // index 1 and becomes byte 0x81, but U+0080 is not there and is refused.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        std::size_t index = 0;
        while (index < kHighControls.size() && kHighControls[index] != c)
            ++index;
        if (index == kHighControls.size())
            return std::nullopt;
        out += static_cast<char>(0x80 + index);
    }
    return out;
}

// The text is judged as a whole, so a single invalid byte makes all of it read as Windows-1252,
// valid sequences included.
std::string toUtf8(std::string_view bytes)
{
    return isValidUtf8(bytes) ? std::string(bytes) : windows1252ToUtf8(bytes);
}

// The result is a view into the caller's text and must not outlive it. Characters are code points:
// for "a" followed by C3 A9 and more, a limit of 2 returns three bytes.
std::string_view utf8Prefix(std::string_view text, std::size_t maxCharacters)
{
    std::size_t at = 0;
    for (std::size_t count = 0; count < maxCharacters && at < text.size(); ++count) {
        const auto decoded = decodeOne(text, at);
        at += decoded.length == 0 ? 1 : decoded.length;
    }
    return text.substr(0, at);
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = decodeOne(text, at);
        char32_t c = decoded.length == 0 ? char32_t{0xFFFD} : decoded.character;
        // An invalid byte still moves the position on by one, which keeps the loop going forward.
        at += decoded.length == 0 ? 1 : decoded.length;
        // Characters above U+FFFF need a surrogate pair of ten bits each. U+1F600 less 0x10000 is
        // 0xF600, which splits into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate counts only with a low one right after it; the bound is tested before
        // the next unit is read. D83D DE00 joins back into U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low surrogate has been used and must not be read again as a lone one.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        appendUtf8(out, c);
    }
    return out;
}

std::wstring utf8ToWide(std::string_view text)
{
    // The size of wchar_t picks the branch at compile time: 16-bit units need surrogate pairs,
    // while a wider wchar_t holds each character whole.
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        const std::u16string units = utf8ToUtf16(text);
        return std::wstring(units.begin(), units.end());
    } else {
        std::wstring out;
        for (std::size_t at = 0; at < text.size();) {
            const auto decoded = decodeOne(text, at);
            out.push_back(static_cast<wchar_t>(decoded.length == 0 ? char32_t{0xFFFD} : decoded.character));
            at += decoded.length == 0 ? 1 : decoded.length;
        }
        return out;
    }
}

std::string wideToUtf8(std::wstring_view text)
{
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        return utf16ToUtf8(std::u16string(text.begin(), text.end()));
    } else {
        std::string out;
        for (const wchar_t c : text) {
            const auto code = static_cast<char32_t>(c);
            // appendUtf8 does not check its input, so values that are not characters are replaced
            // first. A negative wchar_t turns into a huge unsigned number and is caught as well.
            appendUtf8(out, code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? char32_t{0xFFFD} : code);
        }
        return out;
    }
}

} // namespace kestrova
