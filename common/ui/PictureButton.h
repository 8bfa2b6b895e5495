#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

namespace kestrova {

class PictureSource;

/// The pictures a skinned button shows at each mouse event, and what its
/// click does. An empty name leaves the picture as it is at that event.
struct ButtonLook {
    QString normal{};   ///< shown when the window starts
    QString hover{};    ///< the pointer moves over the button
    QString pressed{};  ///< a mouse button, whichever, goes down on it
    QString released{}; ///< that mouse button comes up again
    /// A click, before the action: the action runs only when this picture
    /// could be shown.
    QString clicked{};
    std::function<void()> action{};
};

/// A button drawn entirely from a picture, as the skins draw theirs. It takes
/// the size of each picture it is given. Its look says which picture goes
/// with which mouse event; without one it only reports the raw events. A
/// disabled button receives no mouse events at all.
class PictureButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureButton)

public:
    explicit PictureButton(QWidget* parent = nullptr);
    /// A button named `objectName` at `position` of `parent`, drawn from `pictures`.
    PictureButton(QWidget* parent, const QString& objectName, QPoint position, const PictureSource& pictures,
                  ButtonLook look);

    /// Shows `picture` and resizes the button to it. `name` says which
    /// picture it is (usually its file or resource name); tests read it back.
    void setPicture(const QPixmap& picture, const QString& name = {});
    const QPixmap& picture() const { return m_picture; }
    const QString& pictureName() const { return m_pictureName; }

    /// Takes its pictures from `pictures` (which must outlive the button)
    /// and follows `look` from now on.
    void setLook(const PictureSource& pictures, ButtonLook look);

    /// Shows the picture `name` of its source; false when it could not be read.
    bool showPicture(const QString& name);
    /// Shows the look's normal picture.
    bool showNormal() { return showPicture(m_look.normal); }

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
    void showLookPicture(const QString& name);
    void lookClicked();

    QPixmap m_picture;
    QString m_pictureName;
    Qt::MouseButtons m_held;
    const PictureSource* m_pictures = nullptr;
    ButtonLook m_look;
};

} // namespace kestrova
