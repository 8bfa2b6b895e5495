// Crear_Region: cuts a window to the pixels of its picture that are not the key colour.
#include "KeyColourRegion.h"

#include <QRect>

#include <algorithm>

namespace kestrova {

std::int32_t scanColour(QRgb pixel)
{
    return qRed(pixel) | (qGreen(pixel) << 8) | (qBlue(pixel) << 16);
}

PixelReader pixelReaderFor(const QImage& picture)
{
    return [&picture](int x, int y) -> std::int32_t {
        if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
            return -1;
        return scanColour(reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x]);
    };
}

RowReader rowReaderFor(const QImage& picture, int width)
{
    Q_ASSERT(picture.isNull() || picture.format() == QImage::Format_RGB32);
    const int covered = std::clamp(width, 0, picture.width());
    return [&picture, width, covered,
            outside = std::vector<std::uint32_t>()](int y) mutable -> const std::uint32_t* {
        const bool inside = y >= 0 && y < picture.height();
        const auto* line =
            inside ? reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y)) : nullptr;
        if (inside && covered == width)
            return line;
        // A holder larger than its picture: the rest of the row lies outside.
        outside.assign(static_cast<std::size_t>(std::max(width, 0)), 0);
        if (inside)
            std::copy_n(line, covered, outside.begin());
        return outside.data();
    };
}

QRegion regionFromRects(const std::vector<RegionRect>& rowRects)
{
    const std::vector<RegionRect> bands = bandedRects(rowRects);
    std::vector<QRect> rects;
    rects.reserve(bands.size());
    for (const RegionRect& band : bands)
        rects.emplace_back(band.left, band.top, band.right - band.left, band.bottom - band.top);
    // Banded rectangles are exactly the form QRegion keeps internally, so the
    // region is taken over as it is instead of being merged one run at a time.
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

std::optional<QRegion> Crear_Region(const QImage& picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const auto rects =
        crearRegionRects(pixels.width(), pixels.height(), rowReaderFor(pixels, pixels.width()));
    if (!rects)
        return std::nullopt;
    return regionFromRects(*rects);
}

QPixmap withoutKeySeam(const QImage& picture)
{
    const QRgb key = qRgb(0, 255, 0);
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    QImage painted = source;
    auto isKey = [&](int x, int y) { return (source.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF); };
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (!isKey(x, y))
                continue;
            if (x > 0 && !isKey(x - 1, y))
                painted.setPixel(x, y, source.pixel(x - 1, y));
            else if (y > 0 && !isKey(x, y - 1))
                painted.setPixel(x, y, source.pixel(x, y - 1));
            else if (x > 0 && y > 0 && !isKey(x - 1, y - 1))
                painted.setPixel(x, y, source.pixel(x - 1, y - 1));
        }
    }
    return QPixmap::fromImage(painted);
}

void applyWindowRegion(QWidget* window, const std::optional<QRegion>& region)
{
    if (!region)
        window->clearMask();
    else if (region->isEmpty())
        window->setMask(QRegion(-1, -1, 1, 1)); // lies outside the window: nothing shows
    else
        window->setMask(*region);
    window->update();
}

} // namespace kestrova
