#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace kestrova {

class PictureButton;
class PictureSource;

/// The windows were laid out in twips, fifteen to a pixel at the usual 96
/// dots per inch; a position or size goes to the nearest pixel. Fifteen being
/// odd, a twips count never lies halfway between two pixels.
constexpr int twipsToPixels(int twips)
{
    return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15);
}

/// A rectangle laid out in twips, in pixels.
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

/// Places `window` in the middle of the primary screen's free area.
void centreOnScreen(QWidget& window);

/// Paints `window` from the skin picture `name`: `skin`, lying at the
/// window's top-left corner, shows the picture, the window takes its size
/// for good and is cut to its outline (Crear_Region). False, with the window
/// left as it was, when the picture could not be read.
bool showShapedSkin(QWidget& window, PictureButton& skin, const PictureSource& pictures, const QString& name);

} // namespace kestrova
