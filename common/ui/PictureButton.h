#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace kestrova {

/// A button drawn entirely from a picture, as the skins draw theirs. It takes
/// the size of each picture it is given and reports the raw mouse events so
/// that each window decides which picture goes with which event. A disabled
/// button receives no mouse events at all.
class PictureButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureButton)

public:
    explicit PictureButton(QWidget* parent = nullptr);

    /// Shows `picture` and resizes the button to it. `name` says which
    /// picture it is (usually its file or resource name); tests read it back.
    void setPicture(const QPixmap& picture, const QString& name = {});
    const QPixmap& picture() const { return m_picture; }
    const QString& pictureName() const { return m_pictureName; }

signals:
    /// The pointer moved over the button (no button needs to be held).
    void mouseMoved();
    /// A mouse button, whichever it is, went down on the button.
    void pressed(Qt::MouseButton button);
    /// A mouse button came up after a press on the button.
    void released(Qt::MouseButton button);
    /// The left button was pressed and released over the button.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    QString m_pictureName;
    Qt::MouseButtons m_held;
};

} // namespace kestrova
