#include "PictureProgressBar.h"

#include <QPainter>

#include <algorithm>

namespace kestrova::updater {

PictureProgressBar::PictureProgressBar(QWidget* parent) : QWidget(parent)
{
    // The skins were drawn for an 8-point bold sans serif on the bar.
    QFont barFont(QStringLiteral("MS Sans Serif"));
    barFont.setStyleHint(QFont::SansSerif);
    barFont.setPointSizeF(8.25);
    barFont.setBold(true);
    setFont(barFont);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureProgressBar::setEmptyPicture(const QPixmap& picture)
{
    m_emptyPicture = picture;
    update();
}

void PictureProgressBar::setFillPicture(const QPixmap& picture)
{
    m_fillPicture = picture;
    update();
}

void PictureProgressBar::setValue(std::int64_t value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void PictureProgressBar::setMaximum(std::int64_t maximum)
{
    if (maximum == m_maximum)
        return;
    m_maximum = maximum;
    update();
}

void PictureProgressBar::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

int PictureProgressBar::filledWidth() const
{
    if (m_maximum <= 0 || m_value <= 0)
        return 0;
    const std::int64_t value = std::min(m_value, m_maximum);
    // Computed in floating point: sizes of several gigabytes times a width overflow nothing here.
    return static_cast<int>(static_cast<double>(width()) * static_cast<double>(value) /
                            static_cast<double>(m_maximum));
}

void PictureProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect whole = rect();
    painter.fillRect(whole, m_backColour);
    if (!m_emptyPicture.isNull())
        painter.drawPixmap(whole, m_emptyPicture);

    const int filled = filledWidth();
    if (filled > 0) {
        const QRect part(0, 0, filled, height());
        if (m_fillPicture.isNull()) {
            painter.fillRect(part, m_foreColour);
        } else {
            // The fill picture is stretched over the whole bar and shown up to the value, so
            // its pattern stays still while the bar grows.
            const double scaleX = static_cast<double>(m_fillPicture.width()) / std::max(1, width());
            const QRectF source(0, 0, filled * scaleX, m_fillPicture.height());
            painter.drawPixmap(QRectF(part), m_fillPicture, source);
        }
    }

    if (!m_text.isEmpty()) {
        painter.setFont(font());
        painter.setPen(QColor(0, 0, 0, 200));
        painter.drawText(whole.translated(1, 1), Qt::AlignCenter, m_text);
        painter.setPen(m_foreColour);
        painter.drawText(whole, Qt::AlignCenter, m_text);
    }
}

} // namespace kestrova::updater
