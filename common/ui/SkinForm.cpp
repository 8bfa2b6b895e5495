// SkinForm: skinrunner's skinned window; ApplySkinRegion shows a picture as the window, cut to its shape.
#include "SkinForm.h"

#include "KeyColourRegion.h"

#include <QPalette>
#include <QPixmap>

namespace kestrova::SkinForm {

bool ApplySkinRegion(QWidget* window, QLabel* holder, quint32& keyColour)
{
    if (!window || !holder)
        return false;
    // A copy is kept because the label is cleared further down. With a null picture the label's
    // present size decides the window's.
    const QPixmap picture = holder->pixmap();
    if (!picture.isNull())
        holder->resize(picture.deviceIndependentSize().toSize());
    // Hidden while background, size and region change, so no half-finished shape is seen.
    window->hide();

    QPalette palette = window->palette();
    palette.setBrush(QPalette::Window, QBrush(picture));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->resize(holder->size());

    const QImage pixels = picture.toImage().convertToFormat(QImage::Format_RGB32);
    // Read as signed, 0xFFFFFFFF becomes -1 and so asks for the top-left pixel's colour.
    auto key = static_cast<std::int32_t>(keyColour);
    const auto rects =
        skinRegionRects(holder->width(), holder->height(), rowReaderFor(pixels, holder->width()), key);
    keyColour = static_cast<quint32>(key);
    applyWindowRegion(window, regionFromRects(rects));

    holder->clear();
    window->show();
    return true;
}

} // namespace kestrova::SkinForm
