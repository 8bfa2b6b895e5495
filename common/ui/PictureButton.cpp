#include "PictureButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrova {

PictureButton::PictureButton(QWidget* parent) : QWidget(parent)
{
    // Move events must arrive without a held button: the skins change pictures on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureButton::setPicture(const QPixmap& picture, const QString& name)
{
    m_picture = picture;
    m_pictureName = name;
    if (!m_picture.isNull())
        setFixedSize(m_picture.size());
    update();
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
    const bool wasHeld = m_held.testFlag(event->button());
    m_held &= ~Qt::MouseButtons(event->button());
    emit released(event->button());
    event->accept();
    if (wasHeld && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace kestrova
