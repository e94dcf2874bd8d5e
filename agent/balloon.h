// The word balloon a character speaks in.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

#include <map>
#include <memory>

namespace horavox::agent {

class WindowShaper;

struct BalloonGeometry
{
    QRect window;         // screen coordinates
    QRectF body;          // the rounded box, window coordinates
    QPointF tip;          // the tail's point, window coordinates
    bool below = false;   // the balloon hangs under the character
};

inline constexpr int kBalloonPadding = 10;
inline constexpr int kBalloonTail = 14;

// Where a balloon of textSize goes for a character at character (screen
// coordinates): above it, or below when there is no room, kept on screen.
BalloonGeometry layoutBalloon(QSize textSize, const QRect &character, const QRect &screen);
// The outline: rounded box with a tail towards the character.
QPainterPath balloonPath(const BalloonGeometry &g);

class BalloonWindow : public QWidget
{
    Q_OBJECT
public:
    BalloonWindow();
    ~BalloonWindow() override;

    // Starts a new utterance beside the character; nothing is spoken yet.
    void present(const QString &text, const QRect &character);
    // Follows the character when it moves.
    void follow(const QRect &character);
    // The first chars characters of the text have been spoken.
    void setSpoken(qsizetype chars);
    void setShaped(bool shaped);

    const QString &text() const { return m_text; }
    QString shownText() const { return m_text.left(m_spoken); }
    const BalloonGeometry &geometryInfo() const { return m_geometry; }

    static int wrapWidth(const QFont &font);
    static int maxLines() { return 5; }
    // How many lines of the text are laid out and held now.
    qsizetype heldLines() const { return qsizetype(m_shownLines.size()); }
    // Where each line of the wrapped text starts.
    const QList<qsizetype> &lineStarts() const { return m_lineStarts; }
    // The part of the window the last spoken words repainted.
    QRect lastRepaint() const { return m_lastRepaint; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The line of the laid-out text that holds character index pos.
    qsizetype lineAt(qsizetype pos) const;
    // How far the text is scrolled up with that much of it spoken.
    int scrollShift(qsizetype spoken) const;
    // What changes from one spoken count to another: the lines between, or
    // the whole window when the text scrolls or goes back.
    QRect revealed(qsizetype before, qsizetype after) const;

    void relayout();
    void applyShape();
    void drawBackdrop();
    QRect textRect() const;

    QString m_text;
    qsizetype m_spoken = 0;
    QRect m_lastRepaint;
    QRect m_character;
    QSize m_textSize;
    BalloonGeometry m_geometry;
    QPainterPath m_path;   // the outline for m_geometry
    QImage m_backdrop;     // the empty balloon, drawn once for each outline
    bool m_shaped = false;
    std::unique_ptr<WindowShaper> m_shaper;   // cuts the native window, not the widget's repaints
    // The text is wrapped once per utterance and only where its lines start
    // is kept; the lines in view are laid out when first shown and let go
    // once scrolled away, so a word costs the same time and memory however
    // long the speech.
    const QTextLayout &shownLine(qsizetype line);
    QList<qsizetype> m_lineStarts;
    std::map<qsizetype, std::unique_ptr<QTextLayout>> m_shownLines;
};

} // namespace horavox::agent
