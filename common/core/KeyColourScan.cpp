#include "KeyColourScan.h"

#include <algorithm>

namespace kestrova {

namespace {

/// What a pixel read outside a picture gives on the window system the
/// programs came from; an empty picture has no pixel (0, 0).
constexpr std::int32_t kInvalidColour = -1;
constexpr std::uint32_t kOutsidePixel = 0;

std::int32_t colourOfPixel(std::uint32_t pixel)
{
    if ((pixel >> 24) == 0)
        return kInvalidColour;
    return static_cast<std::int32_t>(((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16));
}

/// The row pixel a colour is stored as; nothing for a colour no pixel can
/// have (such a key matches nothing).
std::optional<std::uint32_t> pixelOfColour(std::int32_t colour)
{
    if (colour == kInvalidColour)
        return kOutsidePixel;
    if (colour < 0 || colour > 0xFFFFFF)
        return std::nullopt;
    const auto c = static_cast<std::uint32_t>(colour);
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

/// The first x from `x` on whose pixel is (`isKey`) or is not (!`isKey`) the
/// key, or `width`. Whole blocks are compared without a branch per pixel, so
/// that the compiler can compare a block at once: a full-screen skin is
/// mostly long runs.
int skipWhile(const std::uint32_t* row, int x, int width, std::uint32_t key, bool isKey)
{
    constexpr int block = 16;
    while (x + block <= width) {
        unsigned differs = 0;
        for (int i = 0; i < block; ++i)
            differs |= static_cast<unsigned>((row[x + i] == key) != isKey);
        if (differs)
            break;
        x += block;
    }
    while (x < width && (row[x] == key) == isKey)
        ++x;
    return x;
}

/// Calls `run(start, end)` for each run of pixels other than `key` in one
/// row, left to right, `end` exclusive. The one scanning loop of both outlines.
template <typename Run>
void forEachRun(const std::uint32_t* row, int width, std::optional<std::uint32_t> key, Run&& run)
{
    if (!key) {
        if (width > 0)
            run(0, width);
        return;
    }
    const std::uint32_t k = *key;
    int x = 0;
    while (x < width) {
        x = skipWhile(row, x, width, k, true);
        if (x >= width)
            break;
        const int start = x;
        x = skipWhile(row, x, width, k, false);
        run(start, x);
    }
}

/// Rows read pixel by pixel, for callers that have no scanlines.
RowReader rowsOf(int width, const PixelReader& pixel)
{
    return [width, &pixel, buffer = std::vector<std::uint32_t>(static_cast<std::size_t>(std::max(width, 0)))](
               int y) mutable -> const std::uint32_t* {
        for (int x = 0; x < width; ++x)
            buffer[static_cast<std::size_t>(x)] = pixelOfColour(pixel(x, y)).value_or(kOutsidePixel);
        return buffer.data();
    };
}

} // namespace

std::optional<std::vector<RegionRect>> crearRegionRects(int width, int height, const RowReader& row)
{
    std::vector<RegionRect> rects;
    const auto key = pixelOfColour(kKeyColour);
    for (int y = 0; y < height; ++y)
        forEachRun(row(y), width, key, [&](int start, int end) {
            rects.push_back({start + 1, y + 1, end + 1, y + 2});
        });
    if (rects.empty())
        return std::nullopt;
    return rects;
}

std::optional<std::vector<RegionRect>> crearRegionRects(int width, int height, const PixelReader& pixel)
{
    return crearRegionRects(width, height, rowsOf(width, pixel));
}

std::vector<RegionRect> skinRegionRects(int width, int height, const RowReader& row, std::int32_t& keyColour)
{
    if (keyColour < 1)
        keyColour = (width > 0 && height > 0) ? colourOfPixel(row(0)[0]) : kInvalidColour;
    const auto key = pixelOfColour(keyColour);
    std::vector<RegionRect> rects;
    for (int y = 0; y < height; ++y)
        forEachRun(row(y), width, key, [&](int start, int end) { rects.push_back({start, y, end, y + 1}); });
    return rects;
}

std::vector<RegionRect> skinRegionRects(int width, int height, const PixelReader& pixel,
                                        std::int32_t& keyColour)
{
    return skinRegionRects(width, height, rowsOf(width, pixel), keyColour);
}

std::vector<RegionRect> bandedRects(const std::vector<RegionRect>& rowRects)
{
    std::vector<RegionRect> bands;
    std::size_t previousBand = 0; // first rectangle of the last band in `bands`
    std::size_t row = 0;
    while (row < rowRects.size()) {
        std::size_t rowEnd = row;
        while (rowEnd < rowRects.size() && rowRects[rowEnd].top == rowRects[row].top)
            ++rowEnd;
        const std::size_t runs = rowEnd - row;
        const std::size_t bandRuns = bands.size() - previousBand;
        const bool extendsBand = !bands.empty() && bandRuns == runs &&
                                 bands[previousBand].bottom == rowRects[row].top &&
                                 std::equal(rowRects.begin() + static_cast<std::ptrdiff_t>(row),
                                            rowRects.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                                            bands.begin() + static_cast<std::ptrdiff_t>(previousBand),
                                            [](const RegionRect& a, const RegionRect& b) {
                                                return a.left == b.left && a.right == b.right;
                                            });
        if (extendsBand) {
            for (std::size_t i = previousBand; i < bands.size(); ++i)
                bands[i].bottom = rowRects[row].bottom;
        } else {
            previousBand = bands.size();
            bands.insert(bands.end(), rowRects.begin() + static_cast<std::ptrdiff_t>(row),
                         rowRects.begin() + static_cast<std::ptrdiff_t>(rowEnd));
        }
        row = rowEnd;
    }
    return bands;
}

} // namespace kestrova
