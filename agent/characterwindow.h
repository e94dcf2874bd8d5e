// The window a character is drawn in: just the picture of its current frame.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>

namespace horavox::agent {

class WindowShaper;

// The device pixels in which two pictures of the same size and format differ
// (empty when they are alike); the whole of b when they cannot be compared.
QRect changedPixels(const QImage &a, const QImage &b);

class CharacterWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CharacterWindow(QSize frameSize);
    ~CharacterWindow() override;

    // The picture to show, drawn as it is; shape cuts the window when it is
    // shaped (the picture is then a solid one, FrameRenderer::render). The
    // same picture again costs nothing; the cut-out is set only when it changes.
    void setPicture(const QImage &image, const QRegion &shape);
    // Cut the window to the picture's shape (no compositor), or blend it.
    void setShaped(bool shaped);
    // How often the cut-out was set: each costs the X server a new shape.
    int shapeChanges() const { return m_shapeChanges; }
    // The cut-out the native window holds (the widget itself has no mask:
    // its repaints are not cut to it).
    QRegion cutOut() const;
    bool shaped() const { return m_shaped; }
    const QImage &picture() const { return m_image; }
    // The part of the window the last new picture repainted, window pixels.
    QRect lastRepaint() const { return m_lastRepaint; }

Q_SIGNALS:
    // The user dragged the window to a new place.
    void dragged(QPoint topLeft);
    void menuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Sets the cut-out; what it brings into view outside repainted is
    // repainted too.
    void applyShape(const QRect &repainted);

    QImage m_image;
    QRegion m_shape;
    QRegion m_applied;   // the cut-out set on the window
    std::unique_ptr<WindowShaper> m_shaper;
    QRect m_lastRepaint;
    int m_shapeChanges = 0;
    bool m_shaped = false;
    bool m_dragging = false;
    QPoint m_grab;   // where the pointer holds the window, window coordinates
};

} // namespace horavox::agent
