#include "agent/characterwindow.h"

#include "agent/desktop.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <QtMath>

#include <cstring>

namespace horavox::agent {

QRect changedPixels(const QImage &a, const QImage &b)
{
    // Pictures that cannot be compared change everything either covers.
    if (a.size() != b.size() || a.format() != b.format() || a.depth() != 32)
        return a.rect() | b.rect();
    const int w = b.width();
    const auto row = [](const QImage &img, int y) { return reinterpret_cast<const quint32 *>(img.constScanLine(y)); };
    int top = 0;
    int bottom = b.height() - 1;
    while (top <= bottom && std::memcmp(row(a, top), row(b, top), size_t(w) * 4) == 0)
        ++top;
    if (top > bottom)
        return {};
    while (std::memcmp(row(a, bottom), row(b, bottom), size_t(w) * 4) == 0)
        --bottom;
    int left = w;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const quint32 *p = row(a, y);
        const quint32 *q = row(b, y);
        // Most rows change nowhere outside the bounds found so far: one
        // memcmp of each side says so, pixels are looked at only where not.
        if (left > 0 && std::memcmp(p, q, size_t(left) * 4) != 0)
            for (int x = 0; x < left; ++x)
                if (p[x] != q[x]) {
                    left = x;
                    break;
                }
        const int from = std::max(right + 1, left);
        if (from < w && std::memcmp(p + from, q + from, size_t(w - from) * 4) != 0)
            for (int x = w - 1; x >= from; --x)
                if (p[x] != q[x]) {
                    right = x;
                    break;
                }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

CharacterWindow::CharacterWindow(QSize frameSize)
{
    setObjectName(QStringLiteral("characterWindow"));
    makeAgentWindow(this);
    setFixedSize(frameSize);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CharacterWindow::~CharacterWindow() = default;

QRegion CharacterWindow::cutOut() const
{
    return windowHandle() ? windowHandle()->mask() : QRegion();
}

void CharacterWindow::setPicture(const QImage &image, const QRegion &shape)
{
    if (image.cacheKey() == m_image.cacheKey() && shape == m_shape)
        return;
    // Frames of one pose, and a new mouth over the same body, differ in a
    // small part: only that is painted and sent to the X server.
    QRect changed = rect();
    if (!m_image.isNull() && image.devicePixelRatio() == m_image.devicePixelRatio()) {
        const QRect px = changedPixels(m_image, image);
        const qreal dpr = image.devicePixelRatio();
        changed = px.isEmpty() ? QRect()
                               : QRect(QPoint(qFloor(px.left() / dpr), qFloor(px.top() / dpr)),
                                       QPoint(qCeil((px.right() + 1) / dpr) - 1, qCeil((px.bottom() + 1) / dpr) - 1))
                                     .intersected(rect());
    }
    m_image = image;
    m_shape = shape;
    applyShape(changed);
    m_lastRepaint = changed;
    if (!changed.isEmpty())
        update(changed);
}

void CharacterWindow::setShaped(bool shaped)
{
    if (shaped == m_shaped)
        return;
    m_shaped = shaped;
    if (!m_shaped) {
        if (m_shaper)
            m_shaper->setShape(QRegion(), rect());
        m_applied = QRegion();
    }
    applyShape(rect());
    update();
}

void CharacterWindow::applyShape(const QRect &repainted)
{
    if (!m_shaped)
        return;
    // An empty frame still keeps one pixel: an empty mask would mean no mask.
    const QRegion want = m_shape.isEmpty() ? QRegion(0, 0, 1, 1) : m_shape;
    // The frames of an animation mostly share their outline.
    if (want == m_applied)
        return;
    // Cut on the native window, not the widget: a widget's mask cuts every
    // repaint too, into a rectangle per run of each row, each cleared, drawn
    // and sent to the X server on its own. The server cuts drawing to the
    // shape anyway, so a change is repainted as the one rectangle it is.
    const QRegion unexposed = windowShaper(this, m_shaper).setShape(want, repainted);
    if (!unexposed.isEmpty())
        update(unexposed);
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
