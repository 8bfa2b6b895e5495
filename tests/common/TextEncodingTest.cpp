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
        {"Espa\xC3\xB1" "a \xE2\x82\xAC \xF0\x9F\x8E\xAE", true},  // ñ, €, a 4-byte character
        {"Espa\xF1" "a", false},                                   // Windows-1252 ñ
        {"\xC0\xAF", false},                                       // overlong '/'
        {"\xE0\x80\xAF", false},                                   // overlong, 3 bytes
        {"\xED\xA0\x80", false},                                   // a surrogate half
        {"\xF4\x90\x80\x80", false},                               // above U+10FFFF
        {"\xE2\x82", false},                                       // cut short at the end
        {"\x80", false},                                           // lone continuation byte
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
    EXPECT_EQ(windows1252ToUtf8("Espa\xF1" "a"), "Espa\xC3\xB1" "a");
    EXPECT_EQ(windows1252ToUtf8("\x80 \x93x\x94 \x9F"), "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC5\xB8");
    EXPECT_EQ(toUtf8("Espa\xF1" "a"), "Espa\xC3\xB1" "a");
    EXPECT_EQ(toUtf8("Espa\xC3\xB1" "a"), "Espa\xC3\xB1" "a");  // already UTF-8: untouched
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

TEST(TextEncodingTest, RefusesCharactersWindows1252Lacks)
{
    EXPECT_FALSE(utf8ToWindows1252("\xE6\x97\xA5").has_value());   // 日
    EXPECT_FALSE(utf8ToWindows1252("\xE2\x82").has_value());       // not UTF-8
    EXPECT_EQ(utf8ToWindows1252("\xE2\x82\xAC"), std::string("\x80"));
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
        {"\xC3\xB1\xC3\xB1\xC3\xB1", 2, "\xC3\xB1\xC3\xB1"},
        {"a\xF0\x9F\x8E\xAE" "b", 2, "a\xF0\x9F\x8E\xAE"},
        {"\xFF\xFE" "a", 2, "\xFF\xFE"},  // invalid bytes count one each
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8Prefix(c.text, c.count), c.prefix);
    }
}

TEST(TextEncodingTest, PathsKeepUtf8Names)
{
    const std::string name = "Configuraci\xC3\xB3n/Espa\xC3\xB1" "a.ini";
    EXPECT_EQ(pathToUtf8(pathFromUtf8(name)), name);
    EXPECT_EQ(pathToUtf8(pathFromUtf8(name).filename()), "Espa\xC3\xB1" "a.ini");
}

}  // namespace
