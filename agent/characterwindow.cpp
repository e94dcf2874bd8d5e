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

void CharacterWindow::setPicture(const QImage &image, const QBitmap &mask)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_mask = mask;
    if (m_shaped)
        applyMask();
    update();
}

void CharacterWindow::setShaped(bool shaped)
{
    if (shaped == m_shaped)
        return;
    m_shaped = shaped;
    if (m_shaped)
        applyMask();
    else
        clearMask();
}

void CharacterWindow::applyMask()
{
    // An empty frame still keeps one pixel: an empty mask would mean no mask.
    if (m_mask.isNull() || QRegion(m_mask).isEmpty())
        setMask(QRegion(0, 0, 1, 1));
    else
        setMask(m_mask);
}

void CharacterWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!m_image.isNull())
        p.drawImage(QPoint(0, 0), m_image);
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
