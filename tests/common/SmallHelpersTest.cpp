/*
 * Pins down two small sets of helpers: reading and appending integers in little-endian byte order,
 * and strict parsing of whole decimal numbers that yields no value instead of a partial or clipped
 * result.
 */
#include "LittleEndian.h"
#include "WholeNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace kestrova;

TEST(LittleEndianTest, ReadsAndWritesEveryWidthLeastSignificantFirst)
{
    // The last byte has its high bit set, so the 8-byte read also shows that bytes are not
    // sign-extended when they are combined.
    const std::string b("\x01\x02\x03\x04\x05\x06\x07\x88", 8);
    EXPECT_EQ(bytes::read(b, 0, 1), 0x01u);
    EXPECT_EQ(bytes::u16(b, 1), 0x0302u);
    EXPECT_EQ(bytes::u32(b, 0), 0x04030201u);
    EXPECT_EQ(bytes::read(b, 0, 8), 0x8807060504030201u);
    EXPECT_EQ(bytes::i32(std::string("\xFE\xFF\xFF\xFF", 4), 0), -2);
    EXPECT_EQ(bytes::i32(std::string("\x00\x00\x00\x80", 4), 0), std::numeric_limits<std::int32_t>::min());

    // Each put appends to the string, so the three calls give 2 + 4 + 8 = 14 bytes in call order.
    std::string out;
    bytes::put16(out, 0xBEEF);
    bytes::put32(out, 0x12345678);
    bytes::put(out, 0x0102030405060708u, 8);
    EXPECT_EQ(out, std::string("\xEF\xBE\x78\x56\x34\x12\x08\x07\x06\x05\x04\x03\x02\x01", 14));
    for (const std::int32_t value : {0, 1, -1, 1234567, std::numeric_limits<std::int32_t>::min()}) {
        std::string four;
        bytes::put32(four, static_cast<std::uint32_t>(value));
        EXPECT_EQ(bytes::i32(four, 0), value);
    }
}

TEST(WholeNumberTest, TakesPlainDecimalAndNothingElse)
{
    // parseWholeNumber accepts a leading minus and parseDigits does not, so "-1" has a value only
    // in the first column. The range follows the type asked for: 32768 is one too many for 16 bits
    // but fits in 64.
    const struct {
        const char* text;
        std::optional<std::int16_t> asInt16;
        std::optional<std::int64_t> asDigits;
    } cases[] = {
        {"0", 0, 0},
        {"7", 7, 7},
        {"32767", 32767, 32767},
        {"-32768", -32768, std::nullopt},
        {"32768", std::nullopt, 32768},
        {"-1", -1, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWholeNumber<std::int16_t>(c.text), c.asInt16);
        EXPECT_EQ(parseDigits<std::int64_t>(c.text), c.asDigits);
    }
    // The lowest value has no positive counterpart in 64 bits, so reading the digits as a signed
    // number first and negating afterwards would overflow.
    EXPECT_EQ(parseWholeNumber<std::int64_t>("-9223372036854775808"),
              std::numeric_limits<std::int64_t>::min());
}
