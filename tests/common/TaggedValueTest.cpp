/*
 * Checks a value that is empty, a number or a text, and how each kind converts to text and to
 * 32-bit and 16-bit integers. One table lists the value with its three expected results, and a
 * separate test makes sure that equality respects the kind.
 */
#include "TaggedValue.h"

#include <gtest/gtest.h>

using kestrova::TaggedValue;

namespace {

// The expected result of each conversion; nullopt means that the value has no such integer, which
// differs from a result of 0.
struct ConversionRow {
    const char* label;
    TaggedValue value;
    std::string text;
    std::optional<std::int32_t> int32;
    std::optional<std::int16_t> int16;
};

void PrintTo(const ConversionRow& row, std::ostream* out)
{
    *out << row.label;
}

class TaggedValueConversion : public testing::TestWithParam<ConversionRow> {};

TEST_P(TaggedValueConversion, GivesTheOrdinaryConversions)
{
    const ConversionRow& row = GetParam();
    EXPECT_EQ(row.value.toText(), row.text);
    EXPECT_EQ(row.value.toInt32(), row.int32);
    EXPECT_EQ(row.value.toInt16(), row.int16);
}

// The empty value converts to 0 but an empty text does not convert at all. Halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4. Blanks and a plus sign are accepted around digits, a
// trailing zero character is not. Range is checked for each width: 70000 fits in 32 bits but not
// in 16, and 4294967296 fits in neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, TaggedValueConversion,
    testing::Values(ConversionRow{"empty", TaggedValue(), "", 0, 0},
                    ConversionRow{"number", TaggedValue(2), "2", 2, 2},
                    ConversionRow{"negative", TaggedValue(-1), "-1", -1, -1},
                    ConversionRow{"tooLargeFor16Bits", TaggedValue(70000), "70000", 70000, std::nullopt},
                    ConversionRow{"digitText", TaggedValue("1"), "1", 1, 1},
                    ConversionRow{"blanksAndSign", TaggedValue("  +12 "), "  +12 ", 12, 12},
                    ConversionRow{"fractionRoundsToEven", TaggedValue("2.5"), "2.5", 2, 2},
                    ConversionRow{"fractionRoundsUp", TaggedValue("3.5"), "3.5", 4, 4},
                    ConversionRow{"emptyText", TaggedValue(""), "", std::nullopt, std::nullopt},
                    ConversionRow{"word", TaggedValue("uno"), "uno", std::nullopt, std::nullopt},
                    ConversionRow{"trailingZeroCharacter", TaggedValue(std::string("1\0", 2)),
                                  std::string("1\0", 2), std::nullopt, std::nullopt},
                    ConversionRow{"infinityWord", TaggedValue("inf"), "inf", std::nullopt, std::nullopt},
                    ConversionRow{"beyond32Bits", TaggedValue("4294967296"), "4294967296", std::nullopt,
                                  std::nullopt}),
    [](const testing::TestParamInfo<ConversionRow>& info) { return std::string(info.param.label); });

TEST(TaggedValue, KeepsWhichKindItHolds)
{
    EXPECT_TRUE(TaggedValue().isEmpty());
    EXPECT_TRUE(TaggedValue(0).isNumber());
    EXPECT_TRUE(TaggedValue("").isText());
    // Both give the text "2" and the number 2, yet they are not equal, because comparison looks at
    // the kind and not only at what a value converts to.
    EXPECT_NE(TaggedValue(2), TaggedValue("2"));
    EXPECT_NE(TaggedValue(), TaggedValue(""));
}

} // namespace
