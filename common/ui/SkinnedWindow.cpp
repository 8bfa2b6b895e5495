/*
 * Centres a window on the primary screen, and gives one its skin picture, fixed size and outline
 * from a single load.
 */
#include "SkinnedWindow.h"

#include "KeyColourRegion.h"
#include "PictureButton.h"
#include "PictureSource.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kestrova {

void centreOnScreen(QWidget& window)
{
    // With a free area of 1920x1040 at the origin and a 400x300 window, (959, 519) minus (199,
    // 149) gives (760, 370).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

bool showShapedSkin(QWidget& window, PictureButton& skin, const PictureSource& pictures, const QString& name)
{
    const std::optional<QPixmap> picture = pictures.load(name);
    if (!picture)
        return false;
    const QImage pixels = picture->toImage();
    skin.setPicture(withoutKeySeam(pixels), name);
    window.setFixedSize(skin.size());
    // The outline comes from the pixels as loaded, not from what withoutKeySeam returned.
    applyWindowRegion(&window, Crear_Region(pixels));
    return true;
}

} // namespace kestrova
