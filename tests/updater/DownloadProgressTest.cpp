// The arithmetic and texts of the download display, and the pace of its redraws.
#include "DownloadProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

using namespace kestrova::updater;

namespace {

// A megabyte is 1000000 bytes here, so 1048576 bytes read 1.05. Rounding comes before the zeros
// are dropped: 9.999 becomes 10.00 and then "10", and 0.9996 becomes 1.00 and then "1". Small
// values stay in plain digits, never with an exponent.
TEST(DownloadProgressTest, MegabytesAreWrittenShort)
{
    const struct {
        double value;
        char separator;
        const char* text;
    } cases[] = {
        // Nothing, and what cannot be a size.
        {0.0, '.', "0"},
        {-1.5, '.', "0"},
        {std::numeric_limits<double>::infinity(), '.', "0"},
        // From 1 MB up: two decimals, trailing zeros dropped.
        {1.0, '.', "1"},
        {1.048576, '.', "1.05"},
        {1.048576, ',', "1,05"},
        {2.1, '.', "2.1"},
        {67.108864, '.', "67.11"},
        {209.7152, ',', "209,72"},
        {1000.0, ',', "1000"},
        {4294.967296, '.', "4294.97"},
        {9.999, '.', "10"},
        {123456789.123456789, '.', "123456789.12"},
        // Below 1 MB: three significant digits, down to one byte.
        {0.524288, '.', "0.524"},
        {0.524288, ',', "0,524"},
        {0.02, '.', "0.02"},
        {0.002048, '.', "0.00205"},
        {0.001024, '.', "0.00102"},
        {0.00001, '.', "0.00001"},
        {0.000512, '.', "0.000512"},
        {0.000001, '.', "0.000001"},
        {0.9996, '.', "1"},
        {2.0 / 3.0, '.', "0.667"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMegabytes(c.value, c.separator), c.text) << c.value;
}

// The halves decide: 1/200 is 0.5 and gives 0, 3/200 is 1.5 and gives 2, 5/200 is 2.5 and gives 2,
// 7/200 is 3.5 and gives 4. A whole of zero or less has no percentage. The last row needs more
// than 32 bits.
TEST(DownloadProgressTest, PercentRoundsHalfToEven)
{
    const struct {
        std::int64_t part, whole;
        std::optional<std::int64_t> percent;
    } cases[] = {
        {1024, 2048, 50},
        {2048, 2048, 100},
        {3976, 5000, 80},
        {1998976, 2000000, 100},
        {1, 200, 0},
        {3, 200, 2},
        {5, 200, 2},
        {7, 200, 4},
        {0, 1, 0},
        {5, 0, std::nullopt},
        {5, -1, std::nullopt},
        {std::int64_t{1} << 40, std::int64_t{1} << 41, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentOf(c.part, c.whole), c.percent) << c.part << "/" << c.whole;
}

TEST(DownloadProgressTest, DisplayForKnownAndUnknownSizes)
{
    // 2048 of 1048576 bytes is about 0.2%, so the text says 0% while the bar already stands at
    // 2048.
    EXPECT_EQ(progressDisplay(2048, 1048576, '.'),
              (ProgressDisplay{1048576, 2048, "[0% Completado.]", "0.00205MBs de 1.05MBs"}));
    EXPECT_EQ(progressDisplay(524288, 1048576, ','),
              (ProgressDisplay{1048576, 524288, "[50% Completado.]", "0,524MBs de 1,05MBs"}));
    EXPECT_EQ(progressDisplay(67108864, 209715200, '.'),
              (ProgressDisplay{209715200, 67108864, "[32% Completado.]", "67.11MBs de 209.72MBs"}));
    // This length is 2 to the 32nd, one more than an unsigned 32-bit number holds, and must come
    // through whole.
    EXPECT_EQ(progressDisplay(0, 4294967296, '.'),
              (ProgressDisplay{4294967296, 0, "[0% Completado.]", "0MBs de 4294.97MBs"}));
    // Without a length the bar stays at 0 of 0, the percentage is empty and the label gives only
    // what has arrived. A length of 0, as in the next line, is shown the same way.
    EXPECT_EQ(progressDisplay(2500000, std::nullopt, ','), (ProgressDisplay{0, 0, "", "2,5MBs"}));
    EXPECT_EQ(progressDisplay(10, 0, '.'), (ProgressDisplay{0, 0, "", "0.00001MBs"}));
    EXPECT_EQ(finishedSizeLabel(2048), "2048bytes");
}

// The caller passes the time in, so the test needs no waiting.
TEST(DownloadProgressTest, ThrottleLetsOneRedrawThroughPerInterval)
{
    using namespace std::chrono_literals;
    RedrawThrottle throttle(50ms);
    const std::chrono::steady_clock::time_point t0{};
    EXPECT_TRUE(throttle.due(t0));
    EXPECT_FALSE(throttle.due(t0 + 10ms));
    // A refused call does not start the interval again: after refusals at 10 and 49 ms, 50 ms is
    // due because it is counted from the redraw at 0.
    EXPECT_FALSE(throttle.due(t0 + 49ms));
    EXPECT_TRUE(throttle.due(t0 + 50ms));
    EXPECT_FALSE(throttle.due(t0 + 60ms));
    // After a reset the next call is due at once, here only 11 ms after the last redraw.
    throttle.reset();
    EXPECT_TRUE(throttle.due(t0 + 61ms));
}

} // namespace
