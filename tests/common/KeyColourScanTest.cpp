/*
 * Runs the key colour scan over small text pictures and compares its rectangles with lists written
 * out by hand. A Picture hands the same rows to the scan in two forms, a colour per pixel or a
 * whole scanline, and the same expected rectangles serve for both, so the two paths cannot drift
 * apart unseen. Further tests cover the key as an in-out value, which is replaced when it is below
 * one. The last part feeds scanned rows into the step that joins equal neighbour rows into bands,
 * and checks by random pictures that the joined bands still cover the same pixels.
 */
#include "KeyColourScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

using Rects = std::vector<RegionRect>;

/// Picture rows as text: '.' key green, '#' black, 'r' red, and colours one
/// step off green: 'R' red 1, 'G' green 254, 'B' blue 1.
std::int32_t colourOf(char c)
{
    // The values have blue in the high byte and red in the low one (0x00BBGGRR), so 'r' is
    // 0x0000FF. The off-green letters differ from the key by one in a single component, which
    // catches a comparison that ignores a component or allows a tolerance.
    switch (c) {
    case '.':
        return 0x00FF00;
    case 'r':
        return 0x0000FF;
    case 'R':
        return 0x00FF01;
    case 'G':
        return 0x00FE00;
    case 'B':
        return 0x01FF00;
    default:
        return 0;
    }
}

struct Picture {
    int width;
    int height;
    std::vector<std::string> rows;

    /// The same picture as scanlines (0xFFRRGGBB, as a Qt RGB32 image holds it).
    RowReader rowReader() const
    {
        // The line buffer lives inside the lambda and is refilled on each call, so a returned
        // pointer holds only until the next row is asked for. The lambda also keeps `this`, so the
        // Picture must outlive the reader.
        return [this, line = std::vector<std::uint32_t>()](int y) mutable -> const std::uint32_t* {
            EXPECT_TRUE(y >= 0 && y < height) << "row read outside at " << y;
            line.clear();
            for (const char c : rows.at(y)) {
                const auto colour = static_cast<std::uint32_t>(colourOf(c));
                // Swaps red and blue, since a scanline has red in the higher byte: 'R', 0x00FF01,
                // becomes 0xFF01FF00. The top byte is set to FF, which marks a pixel inside the
                // picture; a word of 0 stands for one outside.
                line.push_back(0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | (colour >> 16));
            }
            return line.data();
        };
    }

    PixelReader reader() const
    {
        return [this](int x, int y) {
            // The expectation reports a read past the edge with its coordinates; the at() calls
            // below then throw, so such a read cannot pass with a made-up colour.
            EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << "read outside at " << x << "," << y;
            return colourOf(rows.at(y).at(x));
        };
    }
};

Picture picture(std::vector<std::string> rows)
{
    // Both sizes are taken before the rows are moved away. The width is that of the first row, so
    // all rows of a picture must be equally long.
    const int height = static_cast<int>(rows.size());
    const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    return {width, height, std::move(rows)};
}

struct ScanRow {
    const char* label;
    Picture picture;
    // These rectangles lie one pixel right of and below those in skinRegion. An absent value
    // differs from an empty list: a picture without any paint gives no region here, but an empty
    // list there.
    std::optional<Rects> crearRegion; // nothing: no region
    Rects skinRegion;                 // with the green key
};

// GoogleTest finds this overload by argument lookup and prints the label in place of the raw bytes
// of the row.
void PrintTo(const ScanRow& row, std::ostream* out)
{
    *out << row.label;
}

class KeyColourScan : public testing::TestWithParam<ScanRow> {};

TEST_P(KeyColourScan, BothEntryPointsGiveTheirRectangles)
{
    const ScanRow& row = GetParam();
    EXPECT_EQ(crearRegionRects(row.picture.width, row.picture.height, row.picture.reader()), row.crearRegion);

    std::int32_t key = kKeyColour;
    EXPECT_EQ(skinRegionRects(row.picture.width, row.picture.height, row.picture.reader(), key),
              row.skinRegion);
    // The key is passed by reference and may be rewritten; one that is already a colour above zero
    // must come back as it went in.
    EXPECT_EQ(key, kKeyColour);
}

TEST_P(KeyColourScan, ScanlinesGiveTheSameRectangles)
{
    const ScanRow& row = GetParam();
    EXPECT_EQ(crearRegionRects(row.picture.width, row.picture.height, row.picture.rowReader()),
              row.crearRegion);

    std::int32_t key = kKeyColour;
    EXPECT_EQ(skinRegionRects(row.picture.width, row.picture.height, row.picture.rowReader(), key),
              row.skinRegion);
    EXPECT_EQ(key, kKeyColour);
}

// Rectangles are left, top, right, bottom, with right and bottom exclusive. In "runToTheRightEdge"
// the second row "#.#" has paint at x 0 and 2, giving {0,1,1,2} and {2,1,3,2}, and one pixel
// further each way for the other list. Runs are split by the key alone, so "#r" is one run, and
// equal rows are not joined at this stage.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyColourScan,
    testing::Values(
        ScanRow{"noKeyPixel", picture({"###", "###"}), Rects{{1, 1, 4, 2}, {1, 2, 4, 3}},
                Rects{{0, 0, 3, 1}, {0, 1, 3, 2}}},
        ScanRow{"onlyKeyPixels", picture({"...", "..."}), std::nullopt, Rects{}},
        ScanRow{"zeroWidth", Picture{0, 3, {"", "", ""}}, std::nullopt, Rects{}},
        ScanRow{"zeroHeight", Picture{4, 0, {}}, std::nullopt, Rects{}},
        ScanRow{"runToTheRightEdge", picture({".##", "#.#"}), Rects{{2, 1, 4, 2}, {1, 2, 2, 3}, {3, 2, 4, 3}},
                Rects{{1, 0, 3, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}}},
        ScanRow{"singlePixel", picture({"...", ".#.", "..."}), Rects{{2, 2, 3, 3}}, Rects{{1, 1, 2, 2}}},
        ScanRow{"oneStepOffEachComponent", picture({"R.G.B"}),
                Rects{{1, 1, 2, 2}, {3, 1, 4, 2}, {5, 1, 6, 2}},
                Rects{{0, 0, 1, 1}, {2, 0, 3, 1}, {4, 0, 5, 1}}},
        ScanRow{"runsOfMixedColours", picture({"#r..r#r", "......."}), Rects{{1, 1, 3, 2}, {5, 1, 8, 2}},
                Rects{{0, 0, 2, 1}, {4, 0, 7, 1}}}),
    [](const testing::TestParamInfo<ScanRow>& info) { return std::string(info.param.label); });

struct KeyRow {
    const char* label;
    std::int32_t keyIn;
    std::int32_t keyOut;
    Rects rects;
};

void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << row.label;
}

class SkinRegionKey : public testing::TestWithParam<KeyRow> {};

TEST_P(SkinRegionKey, KeyBelowOneBecomesTheTopLeftColour)
{
    // The top-left pixel is red, so a key of 0 or -5 turns into 0x0000FF and the red pixels drop
    // out: the first row leaves x 1 to 3, the second 0 to 2. A key of 1 is the smallest one kept;
    // no pixel has it, so both rows stay whole.
    const Picture red = picture({"r#.", "##r"});
    std::int32_t key = GetParam().keyIn;
    EXPECT_EQ(skinRegionRects(red.width, red.height, red.reader(), key), GetParam().rects);
    EXPECT_EQ(key, GetParam().keyOut);

    std::int32_t rowKey = GetParam().keyIn;
    EXPECT_EQ(skinRegionRects(red.width, red.height, red.rowReader(), rowKey), GetParam().rects);
    EXPECT_EQ(rowKey, GetParam().keyOut);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SkinRegionKey,
    testing::Values(KeyRow{"zero", 0, 0x0000FF, Rects{{1, 0, 3, 1}, {0, 1, 2, 2}}},
                    KeyRow{"negative", -5, 0x0000FF, Rects{{1, 0, 3, 1}, {0, 1, 2, 2}}},
                    KeyRow{"green", kKeyColour, kKeyColour, Rects{{0, 0, 2, 1}, {0, 1, 3, 2}}},
                    KeyRow{"one", 1, 1, Rects{{0, 0, 3, 1}, {0, 1, 3, 2}}}),
    [](const testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.label); });

// The reader would answer 0 for any pixel, so a key of -1 shows that the result does not come from
// reading a pixel that is not there.
TEST(SkinRegionKey, EmptyPictureHandsBackTheInvalidColour)
{
    std::int32_t key = 0;
    EXPECT_TRUE(skinRegionRects(
                    0, 0, [](int, int) { return 0; }, key)
                    .empty());
    EXPECT_EQ(key, -1);
}

TEST(SkinRegionKey, PixelsOutsideThePictureMatchOnlyTheInvalidColour)
{
    // A holder larger than its picture: pixels 0 and 3 of the row lie outside.
    const std::uint32_t row[] = {0, 0xFF00FF00, 0xFFFFFFFF, 0};
    const RowReader rows = [&row](int) { return row; };
    std::int32_t fromTopLeft = 0; // becomes the invalid colour of the pixel outside
    EXPECT_EQ(skinRegionRects(4, 1, rows, fromTopLeft), (Rects{{1, 0, 3, 1}}));
    EXPECT_EQ(fromTopLeft, -1);
    // As a signed number the white word 0xFFFFFFFF is also -1, yet it has to count as the colour
    // 0xFFFFFF. Pixel 2 is therefore the gap, while the outside pixels 0 and 3 stay in the region.
    std::int32_t white = 0xFFFFFF;
    EXPECT_EQ(skinRegionRects(4, 1, rows, white), (Rects{{0, 0, 2, 1}, {3, 0, 4, 1}}));
    std::int32_t noColour = 0x1000000; // no pixel has it: the whole row shows
    EXPECT_EQ(skinRegionRects(4, 1, rows, noColour), (Rects{{0, 0, 4, 1}}));
}

// The top-left pixel is red and is not taken as the key: both pixels form one run, 0 to 2, moved
// by one to {1,1,3,2}.
TEST(CrearRegion, IgnoresAnyOtherKey)
{
    const Picture red = picture({"r#"});
    EXPECT_EQ(crearRegionRects(red.width, red.height, red.reader()), (Rects{{1, 1, 3, 2}}));
}

struct BandRow {
    const char* label;
    Rects rows;
    Rects bands;
};

void PrintTo(const BandRow& row, std::ostream* out)
{
    *out << row.label;
}

class BandedRects : public testing::TestWithParam<BandRow> {};

TEST_P(BandedRects, MergesNeighbourRowsWithTheSameRuns)
{
    EXPECT_EQ(bandedRects(GetParam().rows), GetParam().bands);
}

// Rows join only when they touch and all their runs agree. In "sameRuns" both rows have 0 to 2 and
// 4 to 5, so the bottoms grow from 1 to 2. In "moreRuns" the second row has an extra run, so even
// the run they share stays split, and in "rowBetweenWithoutRuns" the gap at y 1 keeps equal rows
// apart.
INSTANTIATE_TEST_SUITE_P(
    Rows, BandedRects,
    testing::Values(BandRow{"none", {}, {}},
                    BandRow{"sameRuns",
                            {{0, 0, 2, 1}, {4, 0, 5, 1}, {0, 1, 2, 2}, {4, 1, 5, 2}},
                            {{0, 0, 2, 2}, {4, 0, 5, 2}}},
                    BandRow{"differentRuns", {{0, 0, 2, 1}, {0, 1, 3, 2}}, {{0, 0, 2, 1}, {0, 1, 3, 2}}},
                    BandRow{"moreRuns",
                            {{0, 0, 2, 1}, {0, 1, 2, 2}, {3, 1, 4, 2}},
                            {{0, 0, 2, 1}, {0, 1, 2, 2}, {3, 1, 4, 2}}},
                    BandRow{
                        "rowBetweenWithoutRuns", {{0, 0, 2, 1}, {0, 2, 2, 3}}, {{0, 0, 2, 1}, {0, 2, 2, 3}}},
                    BandRow{"threeRowsThenChange",
                            {{1, 1, 3, 2}, {1, 2, 3, 3}, {1, 3, 3, 4}, {2, 4, 3, 5}},
                            {{1, 1, 3, 4}, {2, 4, 3, 5}}}),
    [](const testing::TestParamInfo<BandRow>& info) { return std::string(info.param.label); });

// Marks every covered pixel and reports one covered twice, which a plain comparison of the final
// grids would hide. The grid has two spare rows and columns, so a rectangle slightly too large
// shows up as a difference.
std::vector<std::vector<bool>> rasterise(const Rects& rects, int width, int height)
{
    std::vector<std::vector<bool>> covered(height + 2, std::vector<bool>(width + 2, false));
    for (const RegionRect& r : rects)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                EXPECT_FALSE(covered[y][x]) << "overlap at " << x << "," << y;
                covered[y][x] = true;
            }
    return covered;
}

TEST(BandedRects, CoverTheSamePixelsInRegionOrder)
{
    // The seed is fixed and the numbers are reduced with %, so each run checks the same fifty
    // pictures and a failure can be repeated.
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial) {
        const int width = 1 + static_cast<int>(random() % 30);
        const int height = 1 + static_cast<int>(random() % 20);
        std::vector<std::string> rows(height, std::string(width, '#'));
        // Few distinct rows, so that neighbours often repeat.
        const std::string patterns[] = {std::string(width, '#'), std::string(width, '.'),
                                        std::string(width / 2, '.') + std::string(width - width / 2, '#')};
        for (auto& row : rows) {
            row = patterns[random() % 3];
            if (random() % 4 == 0)
                row[random() % width] = '.';
        }
        const Picture pic{width, height, rows};
        std::int32_t key = kKeyColour;
        const Rects runs = skinRegionRects(width, height, pic.reader(), key);
        const Rects bands = bandedRects(runs);
        EXPECT_EQ(rasterise(bands, width, height), rasterise(runs, width, height));
        // Starting at 1 leaves lists of none or one rectangle unchecked, as they have no
        // neighbours. Rectangles with the same top must share their bottom and have a gap between
        // them, since touching ones would be a single run; otherwise the next band starts at or
        // below the end of the last.
        for (std::size_t i = 1; i < bands.size(); ++i) {
            const RegionRect& a = bands[i - 1];
            const RegionRect& b = bands[i];
            if (a.top == b.top) {
                EXPECT_EQ(a.bottom, b.bottom);
                EXPECT_LT(a.right, b.left);
            } else {
                EXPECT_LE(a.bottom, b.top);
            }
        }
    }
}

} // namespace
