/*
 * Builds a small fixed-size window with a text box and a button, and hands the typed text to the
 * callback given at construction. A click on the button and Ctrl+Enter in the box, caught by an
 * event filter, both end in Command1_Click(), which reads the box through text(). The window stays
 * open with its text afterwards, so the same words can be spoken again.
 */
#include "fun/sayform.h"

#include "core/fonts.h"
#include "core/twips.h"

#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>

namespace horavox::fun {

namespace {
using core::kTwipsPerPixel;

// Integer division drops any remainder, so the values should be multiples of 15: (120, 120, 4455,
// 1215) becomes (8, 8, 297, 81).
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
            height / kTwipsPerPixel};
}

// One 3-pixel line of the elbow, centred on the design's line.
QFrame *line(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setGeometry(geometry);
    frame->setFrameShape(QFrame::NoFrame);
    // With no frame shape the QFrame draws nothing itself; the visible line is its filled
    // background in the palette's text colour.
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::WindowText);
    frame->setAccessibleName(QStringLiteral("Line to the Speak button"));
    return frame;
}
} // namespace

SayForm::SayForm(Say say, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_say(std::move(say))
{
    setObjectName(QStringLiteral("frm_say"));
    setWindowTitle(QStringLiteral("Say what I type"));
    setAccessibleName(QStringLiteral("Say what I type"));
    setFixedSize(4770 / kTwipsPerPixel, 1965 / kTwipsPerPixel);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txt_speak"));
    m_text->setGeometry(twipsRect(120, 120, 4455, 1215));
    m_text->setToolTip(QStringLiteral("Enter your text in here"));
    m_text->setAccessibleName(QStringLiteral("Text to speak"));
    m_text->setAccessibleDescription(QStringLiteral("Enter your text in here"));
    // Tab moves on to the button, as in any dialog; Enter makes a line break.
    m_text->setTabChangesFocus(true);
    m_text->installEventFilter(this);

    m_speak = new QPushButton(QStringLiteral("Speak"), this);
    m_speak->setObjectName(QStringLiteral("Command1"));
    m_speak->setGeometry(twipsRect(2880, 1440, 1695, 495));
    m_speak->setFont(core::sansFont(12, true));
    m_speak->setAccessibleName(QStringLiteral("Speak"));
    m_speak->setToolTip(QStringLiteral("Speak the text (Ctrl+Enter)"));
    connect(m_speak, &QPushButton::clicked, this, &SayForm::Command1_Click);

    // From (480, 1425) down to (480, 1740), then right to (2865, 1740).
    line(this, "Line1", QRect(31, 95, 3, 23));
    // 1740 twips is pixel 116, so three rows from 115 centre on it; 31 + 161 = 192 is the button's
    // left edge (2880 / 15).
    line(this, "Line2", QRect(31, 115, 161, 3));

    setTabOrder(m_text, m_speak);
    m_text->setFocus();

    // Escape closes it, as it closes the clock's dialogs.
    auto *close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // Needs the fixed size set above, because rect().center() is half of it. FunMenu takes this
    // position as its start when it moves the window clear of the character.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

SayForm::~SayForm() = default;

QString SayForm::text() const
{
    // toPlainText() would turn non-breaking spaces into blanks; the raw text
    // keeps every character and marks line breaks as paragraph separators.
    QString raw = m_text->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Shift+Enter breaks a line inside a paragraph and is stored as this separator, not as a
    // paragraph end.
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

void SayForm::Command1_Click()
{
    const QString talk = text();
    if (talk.isEmpty())
        return;
    // Calling an empty std::function throws, so a window built without a callback does nothing
    // here.
    if (m_say)
        m_say(talk);
}

void SayForm::txt_speak_GotFocus()
{
    m_text->selectAll();
}

bool SayForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text) {
        if (event->type() == QEvent::FocusIn) {
            // A click places the cursor itself; select on keyboard and window focus.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::MouseFocusReason)
                txt_speak_GotFocus();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && key->modifiers().testFlag(Qt::ControlModifier)) {
                // Clicking the button keeps one path for mouse and keyboard; returning true stops
                // the box from handling the key as well.
                m_speak->click();
                return true;
            }
        }
    }
    // FocusIn also ends here unconsumed, so the box still does its own focus handling.
    return QWidget::eventFilter(watched, event);
}

} // namespace horavox::fun
