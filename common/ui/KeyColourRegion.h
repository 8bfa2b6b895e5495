// Crear_Region: cuts a window to the pixels of its picture that are not the key colour.
#pragma once

#include "KeyColourScan.h"

#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <vector>

namespace kestrova {

/// The colour of a Qt pixel as the scans compare colours: red + 256 * green +
/// 65536 * blue (alpha ignored).
std::int32_t scanColour(QRgb pixel);

/// Reads `picture`'s pixels for the scans; pixels outside it read as -1.
/// The reader refers to `picture`, which must outlive it.
PixelReader pixelReaderFor(const QImage& picture);

/// Reads `width` pixels of each row of `picture` (Format_RGB32) for the scans,
/// its own scanlines wherever they cover the row; pixels outside it read as -1.
/// The reader refers to `picture`, which must outlive it.
RowReader rowReaderFor(const QImage& picture, int width);

/// The union of the scans' rectangles, built in one step.
QRegion regionFromRects(const std::vector<RegionRect>& rowRects);

/// patchwarden's outline of a window showing `picture` at its top-left
/// corner; nothing when the picture has no pixel outside the key colour, and
/// the window is then to be left whole.
std::optional<QRegion> Crear_Region(const QImage& picture);

/// `picture` as a window cut by Crear_Region paints it. That outline keeps
/// one pixel of key colour right of and below the shape (it is cut one pixel
/// right and down); those pixels take the colour of the shape's edge beside
/// them, so no green seam shows. The outline itself is taken from the picture
/// as loaded.
QPixmap withoutKeySeam(const QImage& picture);

/// Cuts `window` to `region` and redraws it. No region lifts any cut; an
/// empty region leaves nothing of the window showing (Qt itself would take an
/// empty mask as "no mask").
void applyWindowRegion(QWidget* window, const std::optional<QRegion>& region);

} // namespace kestrova
