#include "agent/characterwindow.h"

#include "agent/desktop.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace horavox::agent {

CharacterWindow::CharacterWindow(QSize frameSize)
{
    setObjectName(QStringLiteral("characterWindow"));
    makeAgentWindow(this);
    setFixedSize(frameSize);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CharacterWindow::setPicture(const QImage &image, const QRegion &shape)
{
    if (image.cacheKey() == m_image.cacheKey() && shape == m_shape)
        return;
    m_image = image;
    m_shape = shape;
    applyShape();
    update();
}

void CharacterWindow::setShaped(bool shaped)
{
    if (shaped == m_shaped)
        return;
    m_shaped = shaped;
    if (!m_shaped) {
        clearMask();
        m_applied = QRegion();
    }
    applyShape();
    update();
}

void CharacterWindow::applyShape()
{
    if (!m_shaped)
        return;
    // An empty frame still keeps one pixel: an empty mask would mean no mask.
    const QRegion want = m_shape.isEmpty() ? QRegion(0, 0, 1, 1) : m_shape;
    // The frames of an animation mostly share their outline.
    if (want == m_applied)
        return;
    setMask(want);
    m_applied = want;
    ++m_shapeChanges;
}

void CharacterWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The picture is premultiplied like the window's own pixels and covers
    // it: copied as it is, no blending and no conversion.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_image.isNull() || m_image.deviceIndependentSize() != QSizeF(size()))
        p.fillRect(rect(), Qt::transparent);
    if (!m_image.isNull())
        drawClipped(p, m_image);
}

void CharacterWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_grab = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CharacterWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint topLeft = event->globalPosition().toPoint() - m_grab;
        if (topLeft != pos()) {
            move(topLeft);
            Q_EMIT dragged(topLeft);
        }
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CharacterWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CharacterWindow::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT menuRequested(event->globalPos());
    event->accept();
}

} // namespace horavox::agent
