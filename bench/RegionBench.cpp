// The outline of a full-screen skin: the region built as the programs build it
// (scan, then one QRegion from banded rectangles) against the same rectangles
// united into a QRegion one run at a time.
#include "KeyColourRegion.h"

#include <QImage>
#include <QRegion>
#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// The same pure green as `kKeyColour` (65280 = 256 * 255), written as an RGB32 pixel. The scan
// compares whole pixels, so with another value here the background and holes would count as skin
// and each row would be one run.
constexpr QRgb kKey = 0xFF00FF00;
constexpr QRgb kSkin = 0xFF603020;

/// A 1920 x 1080 skin whose outline is ragged on both sides and which has a
/// few key-colour holes in most rows: several thousand runs.
const QImage& raggedSkin()
{
    // Drawn once, on the first call. The benchmarks call this before their timing loop, so the
    // drawing is never timed.
    static const QImage image = [] {
        QImage skin(1920, 1080, QImage::Format_RGB32);
        skin.fill(kKey);
        // The fixed seed gives the same outline on every run, which keeps timings and run counts
        // comparable.
        std::mt19937 random(1920);
        for (int y = 0; y < skin.height(); ++y) {
            // Skin starts at x = 40 to 99 and ends before x = 1821 to 1880, so every row has key
            // colour on both sides.
            const int left = 40 + static_cast<int>(random() % 60);
            const int right = skin.width() - 40 - static_cast<int>(random() % 60);
            for (int x = left; x < right; ++x)
                skin.setPixel(x, y, kSkin);
            for (int hole = static_cast<int>(random() % 7); hole > 0; --hole) {
                // `at` is at most right - 12 and a hole at most 10 pixels, so its last pixel is at
                // most right - 3: holes never reach the row's first or last skin pixel. They may
                // overlap, so six holes give at most seven runs.
                const int at =
                    left + 1 + static_cast<int>(random() % static_cast<unsigned>(right - left - 12));
                for (int x = at; x < at + 1 + static_cast<int>(random() % 10); ++x)
                    skin.setPixel(x, y, kKey);
            }
        }
        return skin;
    }();
    return image;
}

std::vector<kestrova::RegionRect> runsOf(const QImage& skin)
{
    // Dereferenced unchecked: the scan returns nothing for a picture without runs, so `skin` needs
    // at least one non-key pixel.
    return *kestrova::crearRegionRects(skin.width(), skin.height(),
                                       kestrova::rowReaderFor(skin, skin.width()));
}

void BM_ScanOnly(benchmark::State& state)
{
    const QImage& skin = raggedSkin();
    std::size_t runs = 0;
    for (auto _ : state) {
        auto rects = runsOf(skin);
        runs = rects.size();
        benchmark::DoNotOptimize(rects.data());
    }
    state.SetLabel(std::to_string(runs) + " runs");
}

void BM_RegionAsTheProgramBuildsIt(benchmark::State& state)
{
    const QImage& skin = raggedSkin();
    int rects = 0;
    for (auto _ : state) {
        const auto region = kestrova::Crear_Region(skin);
        rects = region->rectCount();
        benchmark::DoNotOptimize(region->boundingRect());
    }
    state.SetLabel(std::to_string(rects) + " region rectangles");
}

// The scan is inside the timed loop, as in BM_RegionAsTheProgramBuildsIt, so the two differ in how
// the region is put together.
void BM_RegionOneUnionPerRun(benchmark::State& state)
{
    const QImage& skin = raggedSkin();
    int rects = 0;
    for (auto _ : state) {
        QRegion region;
        for (const kestrova::RegionRect& run : runsOf(skin))
            region += QRect(run.left, run.top, run.right - run.left, run.bottom - run.top);
        rects = region.rectCount();
        benchmark::DoNotOptimize(region.boundingRect());
    }
    state.SetLabel(std::to_string(rects) + " region rectangles");
}

/// The region step alone, from the scan's rectangles.
void BM_RegionStepInOneStep(benchmark::State& state)
{
    // Scanned before the loop, so only the region step is timed.
    const auto runs = runsOf(raggedSkin());
    for (auto _ : state) {
        const QRegion region = kestrova::regionFromRects(runs);
        benchmark::DoNotOptimize(region.boundingRect());
    }
}

// Counterpart of BM_RegionStepInOneStep on the same runs; each iteration starts from an empty
// region.
void BM_RegionStepOneUnionPerRun(benchmark::State& state)
{
    const auto runs = runsOf(raggedSkin());
    for (auto _ : state) {
        QRegion region;
        for (const kestrova::RegionRect& run : runs)
            region += QRect(run.left, run.top, run.right - run.left, run.bottom - run.top);
        benchmark::DoNotOptimize(region.boundingRect());
    }
}

} // namespace

BENCHMARK(BM_RegionStepInOneStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionStepOneUnionPerRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionAsTheProgramBuildsIt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionOneUnionPerRun)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
