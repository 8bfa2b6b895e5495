/*
 * Draws a widget as a single pixmap and turns mouse events into signals. setLook connects those
 * signals to picture changes: a handler emits, the connected slot loads the named picture from the
 * source, and setPicture resizes and repaints. A click ends in lookClicked, which may run the
 * look's action.
 */
#include "PictureButton.h"

#include "PictureSource.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrova {

PictureButton::PictureButton(QWidget* parent) : QWidget(parent)
{
    // Move events must arrive without a held button: the skins change pictures on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

PictureButton::PictureButton(QWidget* parent, const QString& objectName, QPoint position,
                             const PictureSource& pictures, ButtonLook look)
    : PictureButton(parent)
{
    setObjectName(objectName);
    move(position);
    setLook(pictures, std::move(look));
}

void PictureButton::setPicture(const QPixmap& picture, const QString& name)
{
    m_picture = picture;
    m_pictureName = name;
    // A null picture keeps the old size, and paintEvent then draws nothing.
    if (!m_picture.isNull())
        setFixedSize(m_picture.size());
    update();
}

void PictureButton::setLook(const PictureSource& pictures, ButtonLook look)
{
    // A source set earlier means the connections exist; connecting again would run the action
    // twice for one click.
    const bool wired = m_pictures != nullptr;
    m_pictures = &pictures;
    m_look = std::move(look);
    if (wired)
        return;
    // The lambdas read m_look when the signal fires, so a later setLook needs no new connections.
    connect(this, &PictureButton::mouseMoved, this, [this] { showLookPicture(m_look.hover); });
    connect(this, &PictureButton::pressed, this, [this] { showLookPicture(m_look.pressed); });
    connect(this, &PictureButton::released, this, [this] { showLookPicture(m_look.released); });
    connect(this, &PictureButton::clicked, this, &PictureButton::lookClicked);
}

bool PictureButton::showPicture(const QString& name)
{
    if (!m_pictures)
        return false;
    const std::optional<QPixmap> picture = m_pictures->load(name);
    if (!picture)
        return false;
    setPicture(*picture, name);
    return true;
}

void PictureButton::showLookPicture(const QString& name)
{
    if (!name.isEmpty())
        showPicture(name);
}

void PictureButton::lookClicked()
{
    // An empty name is no obstacle and goes straight to the action.
    if (!m_look.clicked.isEmpty() && !showPicture(m_look.clicked))
        return;
    if (m_look.action)
        m_look.action();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void PictureButton::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved();
    event->accept();
}

void PictureButton::mousePressEvent(QMouseEvent* event)
{
    m_held |= event->button();
    emit pressed(event->button());
    event->accept();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the bit is cleared below, otherwise no release would count as a click.
    const bool wasHeld = m_held.testFlag(event->button());
    m_held &= ~Qt::MouseButtons(event->button());
    emit released(event->button());
    event->accept();
    // Letting go outside still emits released but not clicked: on a button 80 pixels wide, x = 79
    // counts and x = 80 does not.
    if (wasHeld && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace kestrova
