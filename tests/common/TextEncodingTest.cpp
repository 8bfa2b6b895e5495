#include "TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova;

namespace {

// Malformed sequences accepted as UTF-8 would reach the screen as garbage
// instead of being read as Windows-1252.
TEST(TextEncodingTest, ValidatesUtf8Strictly)
{
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"España € 🎮", true},        // ñ, €, a 4-byte character
        {"Ni\xF1o", false},          // Windows-1252 ñ
        {"\xC0\xAF", false},         // overlong '/'
        {"\xE0\x80\xAF", false},     // overlong, 3 bytes
        {"\xED\xA0\x80", false},     // a surrogate half
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut short at the end
        {"\x80", false},             // lone continuation byte
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

// The 0x80..0x9F range is where Windows-1252 differs from Latin-1; a decoder
// that treats the file as Latin-1 shows control characters instead of € or ñ.
TEST(TextEncodingTest, DecodesWindows1252)
{
    EXPECT_EQ(windows1252ToUtf8("Ni\xF1o"), "Niño");
    EXPECT_EQ(windows1252ToUtf8("\x80 \x93x\x94 \x9F"), "€ \xE2\x80\x9Cx\xE2\x80\x9D \xC5\xB8");
    EXPECT_EQ(toUtf8("Ni\xF1o"), "Niño");
    EXPECT_EQ(toUtf8("España"), "España"); // already UTF-8: untouched
}

// Every byte must survive a round trip, the undefined ones included, or a
// rewritten legacy file would change lines nobody touched.
TEST(TextEncodingTest, EveryWindows1252ByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const auto utf8 = windows1252ToUtf8(all);
    EXPECT_TRUE(isValidUtf8(utf8));
    EXPECT_EQ(utf8ToWindows1252(utf8), all);
}

// Zip names without the UTF-8 flag: the Spanish letters have the same bytes
// in code pages 437 and 850, which Windows' own zip folders write.
TEST(TextEncodingTest, DecodesCodePage437)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"Canci\xA2n.txt", "Canción.txt"},
        {"\xA0\x82\xA1\xA2\xA3\xA4\xA5\x81\x9A", "áéíóúñÑüÜ"},
        {"plain/ascii.txt", "plain/ascii.txt"},
        {"\x80\xB0\xE1\xFE\xFF", "Ç░ß■\u00A0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codePage437ToUtf8(c.bytes), c.text) << c.text;
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_TRUE(isValidUtf8(codePage437ToUtf8(all)));
}

TEST(TextEncodingTest, RefusesCharactersWindows1252Lacks)
{
    EXPECT_FALSE(utf8ToWindows1252("日").has_value());
    EXPECT_FALSE(utf8ToWindows1252("\xE2\x82").has_value()); // not UTF-8
    EXPECT_EQ(utf8ToWindows1252("€"), std::string("\x80"));
}

// A limit counted in bytes would cut a character in half and leave invalid text.
TEST(TextEncodingTest, PrefixCountsCharactersAndNeverSplitsOne)
{
    const struct {
        std::string text;
        std::size_t count;
        std::string prefix;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"ñññ", 2, "ññ"},
        {"a🎮b", 2, "a🎮"},
        {"\xFF\xFEz", 2, "\xFF\xFE"}, // invalid bytes count one each
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8Prefix(c.text, c.count), c.prefix);
    }
}

} // namespace

TEST(TextEncodingTest, Utf16RoundTripsAndReplacesWhatHasNoForm)
{
    const struct {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "Jugar", u"Jugar"},
        {"Latin-1 letters", "Canci\xC3\xB3n \xC3\x91", u"Canci\u00F3n \u00D1"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"a pair of surrogates", "\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(wideToUtf8(utf8ToWide(c.utf8)), c.utf8);
    }
    // Each byte that starts no valid sequence stands for one U+FFFD.
    EXPECT_EQ(utf8ToUtf16("a\xC3(b"), u"a\uFFFD(b");
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");                     // overlong
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");           // an encoded surrogate
    EXPECT_EQ(utf8ToUtf16("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD"); // above U+10FFFF
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf16ToUtf8(u"x" + std::u16string(1, char16_t{0xDC00})), "x\xEF\xBF\xBD");
    EXPECT_EQ(wideToUtf8(utf8ToWide("a\xC3(b")), "a\xEF\xBF\xBD(b");
}
