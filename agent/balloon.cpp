#include "agent/balloon.h"

#include "agent/accessibility.h"
#include "agent/desktop.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace horavox::agent {

namespace {
constexpr int kGap = 2;          // between the tail's point and the character
constexpr int kScreenMargin = 4;
constexpr qreal kRadius = 9;
constexpr qreal kTailHalf = 8;   // half the width of the tail where it meets the box

QTextOption wrapping()
{
    // Words wrap at blanks; a word longer than a line breaks where it must.
    QTextOption o(Qt::AlignLeft | Qt::AlignTop);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

struct TextBlock
{
    int width = 0;
    int lines = 0;
};

// Wraps text at width, calling line(start, natural width) for each line in
// order. A long text is laid out a piece at a time from a line start, so the
// memory a layout takes stays that of a few thousand characters: the lines
// kept from each piece are those with at least two more after them, which
// nothing past the piece's end can change.
template<typename Line>
void wrapLines(const QString &text, const QFont &font, int width, Line &&line)
{
    qsizetype piece = 4096;
    qsizetype from = 0;
    while (true) {
        const bool last = text.size() - from <= piece;
        QTextLayout layout(last ? text.mid(from) : text.mid(from, piece), font);
        layout.setTextOption(wrapping());
        QList<std::pair<qsizetype, qreal>> lines;
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            lines.append({from + l.textStart(), l.naturalTextWidth()});
        }
        layout.endLayout();
        const qsizetype keep = last ? lines.size() : lines.size() - 2;
        if (!last && keep <= 0) {
            // Two lines or fewer in a piece (a balloon far wider than usual):
            // all that is left at once.
            piece = text.size();
            continue;
        }
        for (qsizetype i = 0; i < keep; ++i)
            line(lines[i].first, lines[i].second);
        if (last)
            return;
        from = lines[keep].first;
    }
}

TextBlock measure(const QString &text, const QFont &font, int width)
{
    TextBlock block;
    qreal widest = 0;
    wrapLines(text, font, width, [&](qsizetype, qreal natural) {
        widest = std::max(widest, natural);
        ++block.lines;
    });
    block.width = int(std::ceil(widest));
    return block;
}
} // namespace

BalloonGeometry layoutBalloon(QSize textSize, const QRect &character, const QRect &screen)
{
    BalloonGeometry g;
    const int w = textSize.width() + 2 * kBalloonPadding;
    const int bodyH = textSize.height() + 2 * kBalloonPadding;
    const int h = bodyH + kBalloonTail;

    int x = character.center().x() - w / 2;
    x = std::clamp(x, screen.left() + kScreenMargin, std::max(screen.left() + kScreenMargin,
                                                              screen.right() + 1 - kScreenMargin - w));
    int y = character.top() - kGap - h;
    if (y < screen.top() + kScreenMargin) {
        g.below = true;
        y = character.bottom() + 1 + kGap;
        // Neither above nor below fits: stay on screen, over the character if need be.
        if (y + h > screen.bottom() + 1 - kScreenMargin)
            y = std::max(screen.top() + kScreenMargin, screen.bottom() + 1 - kScreenMargin - h);
    }
    g.window = QRect(x, y, w, h);
    g.body = QRectF(0.5, (g.below ? kBalloonTail : 0) + 0.5, w - 1, bodyH - 1);
    const qreal tipX = std::clamp<qreal>(character.center().x() - x, kRadius + kTailHalf + 1,
                                         w - kRadius - kTailHalf - 1);
    g.tip = QPointF(tipX, g.below ? 0.5 : h - 0.5);
    return g;
}

QPainterPath balloonPath(const BalloonGeometry &g)
{
    QPainterPath box;
    box.addRoundedRect(g.body, kRadius, kRadius);
    // The tail leans a little, like a speech balloon's.
    const qreal edge = g.below ? g.body.top() + 1 : g.body.bottom() - 1;
    const qreal baseX = std::clamp(g.tip.x() + (g.tip.x() < g.body.center().x() ? 6.0 : -6.0),
                                   g.body.left() + kRadius + kTailHalf, g.body.right() - kRadius - kTailHalf);
    QPainterPath tail;
    tail.moveTo(baseX - kTailHalf, edge);
    tail.lineTo(g.tip);
    tail.lineTo(baseX + kTailHalf, edge);
    tail.closeSubpath();
    return box.united(tail).simplified();
}

BalloonWindow::BalloonWindow()
{
    installAccessibleBalloon();
    setObjectName(QStringLiteral("wordBalloon"));
    makeAgentWindow(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

BalloonWindow::~BalloonWindow() = default;

int BalloonWindow::wrapWidth(const QFont &font)
{
    // About thirty average characters a line.
    return QFontMetrics(font).averageCharWidth() * 30;
}

void BalloonWindow::present(const QString &text, const QRect &character)
{
    m_text = text;
    m_spoken = 0;
    m_character = character;
    // Sized for the whole text from the start, so it does not grow word by word.
    const QFontMetrics fm(font());
    const TextBlock block = measure(text, font(), wrapWidth(font()));
    m_textSize = QSize(std::clamp(block.width, fm.averageCharWidth() * 4, wrapWidth(font())),
                       std::clamp(block.lines, 1, maxLines()) * fm.lineSpacing());
    // Wrapped at the width it is shown in: the same lines as measured.
    m_shownLines.clear();
    m_lineStarts.clear();
    wrapLines(text, font(), m_textSize.width(), [this](qsizetype start, qreal) { m_lineStarts.append(start); });
    relayout();
}

void BalloonWindow::follow(const QRect &character)
{
    if (character == m_character)
        return;
    m_character = character;
    relayout();
}

void BalloonWindow::relayout()
{
    const QScreen *screen = QGuiApplication::screenAt(m_character.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    m_geometry = layoutBalloon(m_textSize, m_character, area);
    m_path = balloonPath(m_geometry);
    setGeometry(m_geometry.window);
    applyShape();
}

void BalloonWindow::setSpoken(qsizetype chars)
{
    chars = std::clamp<qsizetype>(chars, 0, m_text.size());
    if (chars == m_spoken)
        return;
    const qsizetype before = m_spoken;
    m_spoken = chars;
    // A word costs the lines it is on, not the whole balloon.
    m_lastRepaint = revealed(before, chars);
    update(m_lastRepaint);
}

int BalloonWindow::scrollShift(qsizetype spoken) const
{
    if (spoken <= 0 || m_lineStarts.isEmpty())
        return 0;
    const int spacing = QFontMetrics(font()).lineSpacing();
    return std::max<int>(0, int(lineAt(spoken - 1) + 1) * spacing - textRect().height());
}

QRect BalloonWindow::revealed(qsizetype before, qsizetype after) const
{
    if (before <= 0 || after < before || m_lineStarts.isEmpty() || scrollShift(before) != scrollShift(after))
        return rect();
    const QRect area = textRect();
    const int spacing = QFontMetrics(font()).lineSpacing();
    const int top = area.top() - scrollShift(after);
    // Glyphs may reach a little past their line: half a line either way.
    return QRect(area.left(), top + int(lineAt(before - 1)) * spacing - spacing / 2, area.width(),
                 int(lineAt(after - 1) - lineAt(before - 1) + 2) * spacing)
        .intersected(area);
}

void BalloonWindow::setShaped(bool shaped)
{
    if (shaped == m_shaped)
        return;
    m_shaped = shaped;
    applyShape();
}

void BalloonWindow::applyShape()
{
    // On the native window: a widget's mask would cut each word's repaint
    // into a rectangle per run of every row.
    if (m_shaped)
        windowShaper(this, m_shaper).setShape(QRegion(m_path.toFillPolygon().toPolygon()), rect());
    else if (m_shaper)
        m_shaper->setShape(QRegion(), rect());
    drawBackdrop();
    update();
}

void BalloonWindow::drawBackdrop()
{
    // The outline is filled once for each place and kind of window, not on
    // every word: each word then costs a copy of it and the lines of text.
    const qreal dpr = devicePixelRatioF();
    m_backdrop = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_backdrop.setDevicePixelRatio(dpr);
    m_backdrop.fill(Qt::transparent);
    QPainter p(&m_backdrop);
    p.setRenderHint(QPainter::Antialiasing, !m_shaped);
    p.setPen(QPen(QColor(64, 64, 64), 1));
    p.setBrush(QColor(255, 255, 231));
    p.drawPath(m_path);
}

QRect BalloonWindow::textRect() const
{
    return m_geometry.body.toAlignedRect().adjusted(kBalloonPadding, kBalloonPadding, -kBalloonPadding,
                                                    -kBalloonPadding);
}

const QTextLayout &BalloonWindow::shownLine(qsizetype i)
{
    std::unique_ptr<QTextLayout> &held = m_shownLines[i];
    if (!held) {
        // One line of its own, as it was wrapped: nothing more to break.
        const qsizetype start = m_lineStarts[i];
        const qsizetype end = i + 1 < m_lineStarts.size() ? m_lineStarts[i + 1] : m_text.size();
        held = std::make_unique<QTextLayout>(m_text.mid(start, end - start), font());
        QTextOption o(Qt::AlignLeft | Qt::AlignTop);
        o.setWrapMode(QTextOption::NoWrap);
        held->setTextOption(o);
        held->setCacheEnabled(true);
        held->beginLayout();
        QTextLine line = held->createLine();
        line.setLineWidth(m_textSize.width());
        line.setPosition(QPointF(0, qreal(i) * QFontMetrics(font()).lineSpacing()));
        held->endLayout();
    }
    return *held;
}

qsizetype BalloonWindow::lineAt(qsizetype pos) const
{
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), pos);
    return std::max<qsizetype>(0, (after - m_lineStarts.begin()) - 1);
}

void BalloonWindow::hideEvent(QHideEvent *event)
{
    // Out of view for most of the day: drawn again when next shown.
    m_backdrop = QImage();
    QWidget::hideEvent(event);
}

void BalloonWindow::paintEvent(QPaintEvent *)
{
    if (m_backdrop.deviceIndependentSize() != QSizeF(size()) || m_backdrop.devicePixelRatio() != devicePixelRatioF())
        drawBackdrop();
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    drawClipped(p, m_backdrop);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (m_spoken <= 0 || m_lineStarts.isEmpty())
        return;
    p.setPen(Qt::black);
    const QRect area = textRect();
    const int spacing = QFontMetrics(font()).lineSpacing();
    // A long speech scrolls: the newest lines stay in view.
    const qsizetype last = lineAt(m_spoken - 1);
    const int shift = scrollShift(m_spoken);
    const qsizetype first = std::max<qsizetype>(0, last - area.height() / spacing - 1);
    const QPointF origin(area.left(), area.top() - shift);
    // Lines scrolled out of view go.
    m_shownLines.erase(m_shownLines.begin(), m_shownLines.lower_bound(first));
    for (qsizetype i = first; i <= last; ++i) {
        const QTextLine line = shownLine(i).lineAt(0);
        QRect clip = area;
        if (i == last) {
            // The words of the newest line not yet spoken stay hidden.
            const qreal x = line.cursorToX(int(std::min(m_spoken - m_lineStarts[i], qsizetype(line.textLength()))));
            clip.setRight(area.left() + int(std::ceil(x)));
        }
        p.setClipRect(clip);
        line.draw(&p, origin);
    }
}

} // namespace horavox::agent
