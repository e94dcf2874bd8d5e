#include "agent/voicetip.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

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
    // Set, not inherited: a tool tip window would otherwise change its font when
    // shown, after it has been sized for the text.
    setFont(QToolTip::font());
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
    // Measured on the window's own screen, as it will be painted.
    if (!testAttribute(Qt::WA_WState_Created))
        create();
    ensurePolished();
    const QFontMetrics fm = fontMetrics();
    m_shown = fm.elidedText(m_text, Qt::ElideMiddle, kMaxWidth - 2 * kPadding);
    const QSize size(fm.horizontalAdvance(m_shown) + 2 * kPadding + 2, fm.height() + 2 * kPadding);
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
    p.drawText(rect(), Qt::AlignCenter, m_shown);
}

} // namespace horavox::agent
