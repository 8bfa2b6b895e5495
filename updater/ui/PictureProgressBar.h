#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace kestrova::updater {

/// A progress bar drawn from two pictures: the empty-part picture over the
/// whole bar, the fill picture over the part that value / maximum covers, and
/// a text on top. Without pictures the back colour (empty) and the fore
/// colour (filled) are painted instead; the text is drawn in the fore colour.
class PictureProgressBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureProgressBar)

public:
    explicit PictureProgressBar(QWidget* parent = nullptr);

    void setEmptyPicture(const QPixmap& picture);
    void setFillPicture(const QPixmap& picture);
    const QPixmap& emptyPicture() const { return m_emptyPicture; }
    const QPixmap& fillPicture() const { return m_fillPicture; }

    /// The value reads back as last set, also beyond the maximum; only the
    /// drawing is limited to a full bar.
    void setValue(std::int64_t value);
    std::int64_t value() const { return m_value; }

    /// The value of a full bar; 0 or less draws no filled part.
    void setMaximum(std::int64_t maximum);
    std::int64_t maximum() const { return m_maximum; }

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    /// How many pixels of the bar's width the filled part covers.
    int filledWidth() const;

    static QColor defaultBackColour() { return {64, 0, 64}; }
    static QColor defaultForeColour() { return {192, 192, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_emptyPicture;
    QPixmap m_fillPicture;
    std::int64_t m_value = 0;
    std::int64_t m_maximum = 100;
    QString m_text;
    QColor m_backColour = defaultBackColour();
    QColor m_foreColour = defaultForeColour();
};

} // namespace kestrova::updater
