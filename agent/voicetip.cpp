#include "agent/voicetip.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace horavox::agent {

namespace {
constexpr int kPadding = 6;
constexpr int kGap = 4;
constexpr int kMaxWidth = 360;
} // namespace

VoiceTip::VoiceTip()
{
    setObjectName(QStringLiteral("voiceTip"));
    setAccessibleName(QStringLiteral("Voice command"));
    // A tool tip window: never focused, never in a taskbar, placed where it is asked.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPalette(QPalette(palette().color(QPalette::ToolTipText), palette().color(QPalette::ToolTipBase)));
    m_linger.setSingleShot(true);
    connect(&m_linger, &QTimer::timeout, this, &QWidget::hide);
}

QPoint VoiceTip::place(QSize size, const QRect &character, const QRect &screen)
{
    int x = character.center().x() - size.width() / 2;
    int y = character.bottom() + 1 + kGap;
    if (y + size.height() > screen.bottom() + 1)
        y = character.top() - kGap - size.height();
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void VoiceTip::present(const QString &text, const QRect &character, int lingerMs)
{
    m_text = text;
    setAccessibleDescription(text);
    // A tool tip window takes the tool tip font when polished: measure in that.
    ensurePolished();
    const QFontMetrics fm(font());
    const QString shown = fm.elidedText(m_text, Qt::ElideMiddle, kMaxWidth - 2 * kPadding);
    const QSize size(fm.horizontalAdvance(shown) + 2 * kPadding, fm.height() + 2 * kPadding);
    setFixedSize(size);
    QRect screen(QPoint(0, 0), size);
    if (const QScreen *s = QGuiApplication::screenAt(character.center()))
        screen = s->availableGeometry();
    else if (const QScreen *p = QGuiApplication::primaryScreen())
        screen = p->availableGeometry();
    move(place(size, character, screen));
    if (lingerMs > 0)
        m_linger.start(lingerMs);
    else
        m_linger.stop();
    show();
    update();
}

void VoiceTip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics fm(font());
    p.drawText(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::AlignCenter,
               fm.elidedText(m_text, Qt::ElideMiddle, width() - 2 * kPadding));
}

} // namespace horavox::agent
