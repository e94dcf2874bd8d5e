#include "agent/characterwindow.h"

#include "agent/desktop.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace horavox::agent {

namespace {
// Without a compositor, half-transparent pixels would show darkened by the
// black behind them; inside the cut-out every pixel is drawn at full strength.
QImage solidified(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qAlpha(line[x]) >= 128 ? (line[x] | 0xff000000u) : 0u;
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}
} // namespace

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
    applyShape();
}

void CharacterWindow::setShaped(bool shaped)
{
    if (shaped == m_shaped)
        return;
    m_shaped = shaped;
    if (!m_shaped)
        clearMask();
    applyShape();
}

void CharacterWindow::applyShape()
{
    if (!m_shaped) {
        m_drawn = m_image;
    } else {
        m_drawn = solidified(m_image);
        // An empty frame still keeps one pixel: an empty mask would mean no mask.
        if (m_mask.isNull() || QRegion(m_mask).isEmpty())
            setMask(QRegion(0, 0, 1, 1));
        else
            setMask(m_mask);
    }
    update();
}

void CharacterWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!m_drawn.isNull())
        p.drawImage(QPoint(0, 0), m_drawn);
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
