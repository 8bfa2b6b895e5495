#include "KeyColourScan.h"

#include <algorithm>

namespace kestrova {

namespace {

/// What a pixel read outside a picture gives on the window system the
/// programs came from; an empty picture has no pixel (0, 0).
constexpr std::int32_t kInvalidColour = -1;

} // namespace

std::optional<std::vector<RegionRect>> crearRegionRects(int width, int height, const PixelReader& pixel)
{
    std::vector<RegionRect> rects;
    for (int y = 0; y < height; ++y) {
        std::optional<int> runStart;
        for (int x = 0; x < width; ++x) {
            const bool isKey = pixel(x, y) == kKeyColour;
            if (isKey && runStart) {
                rects.push_back({*runStart + 1, y + 1, x + 1, y + 2});
                runStart.reset();
            } else if (!isKey && !runStart) {
                runStart = x;
            }
        }
        if (runStart)
            rects.push_back({*runStart + 1, y + 1, width + 1, y + 2});
    }
    if (rects.empty())
        return std::nullopt;
    return rects;
}

std::vector<RegionRect> skinRegionRects(int width, int height, const PixelReader& pixel,
                                        std::int32_t& keyColour)
{
    if (keyColour < 1)
        keyColour = (width > 0 && height > 0) ? pixel(0, 0) : kInvalidColour;
    std::vector<RegionRect> rects;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            while (x < width && pixel(x, y) == keyColour)
                ++x;
            if (x >= width)
                break;
            const int start = x;
            while (x < width && pixel(x, y) != keyColour)
                ++x;
            rects.push_back({start, y, x, y + 1});
        }
    }
    return rects;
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
