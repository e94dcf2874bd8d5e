// The window a character is drawn in: just the picture of its current frame.
#pragma once

#include <QBitmap>
#include <QImage>
#include <QWidget>

namespace horavox::agent {

class CharacterWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CharacterWindow(QSize frameSize);

    // The picture to show; mask is used when the window is shaped.
    void setPicture(const QImage &image, const QBitmap &mask);
    // Cut the window to the picture's shape (no compositor), or blend it.
    void setShaped(bool shaped);
    bool shaped() const { return m_shaped; }
    const QImage &picture() const { return m_image; }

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
    void applyShape();

    QImage m_image;
    QImage m_drawn;   // what is painted: the picture, or its solid cut-out when shaped
    QBitmap m_mask;
    bool m_shaped = false;
    bool m_dragging = false;
    QPoint m_grab;   // where the pointer holds the window, window coordinates
};

} // namespace horavox::agent
