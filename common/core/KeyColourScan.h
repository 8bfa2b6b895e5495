#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova {

/// Colours are red + 256 * green + 65536 * blue.
inline constexpr std::int32_t kKeyColour = 65280; // pure green

/// Left and top inclusive, right and bottom exclusive.
struct RegionRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const RegionRect&) const = default;
};

/// The colour of pixel (x, y) of a picture, for 0 <= x < width, 0 <= y < height.
using PixelReader = std::function<std::int32_t(int x, int y)>;

/// Row y of a picture, 0 <= y < height: `width` pixels of 32 bits laid out
/// as 0xFFRRGGBB (Qt's RGB32 images), so that a picture's own scanlines can be
/// handed over as they are. A pixel of 0 lies outside the picture and reads
/// as the colour -1. The row must stay readable until the next call.
using RowReader = std::function<const std::uint32_t*(int y)>;

/// The outline patchwarden cuts its windows to: one rectangle per run of
/// non-key pixels, row by row, each moved one pixel right and down (a run
/// s..x-1 of row y gives left s+1, top y+1, right x+1, bottom y+2), for the
/// fixed key colour. Nothing when there is no run at all: the window is then
/// left whole.
std::optional<std::vector<RegionRect>> crearRegionRects(int width, int height, const RowReader& row);
std::optional<std::vector<RegionRect>> crearRegionRects(int width, int height, const PixelReader& pixel);

/// The outline skinrunner cuts its window to: one rectangle per run of
/// non-key pixels, row by row, at the run's own place. No run gives no
/// rectangle: an empty region, nothing of the window shows.
/// A `keyColour` below 1 is replaced by the colour of pixel (0, 0), and the
/// caller's variable keeps the replacement.
std::vector<RegionRect> skinRegionRects(int width, int height, const RowReader& row, std::int32_t& keyColour);
std::vector<RegionRect> skinRegionRects(int width, int height, const PixelReader& pixel,
                                        std::int32_t& keyColour);

/// The union of `rowRects` (one row high each, rows in ascending order, runs
/// left to right, as the scans give them) in banded form: neighbouring rows
/// with the same runs become one taller rectangle per run. The result is
/// ordered by top, then left, never overlapping or touching sideways: the
/// form a region can take in one step.
std::vector<RegionRect> bandedRects(const std::vector<RegionRect>& rowRects);

} // namespace kestrova
