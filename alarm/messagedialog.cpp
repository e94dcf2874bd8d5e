/*
 * Builds the dialog for the alarm's spoken text and passes what is typed either to the state, as a
 * caption, or straight to the speaker for a trial. Enter is caught by an event filter on the text
 * box and turned into a click on the save button, so keyboard and mouse share one path. Saving
 * closes the dialog, which also destroys it.
 */
#include "alarm/messagedialog.h"

#include "alarm/captions.h"
#include "alarm/dialogwindow.h"
#include "core/fonts.h"
#include "core/twips.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace horavox::alarm {

MessageDialog::MessageDialog(AlarmState &state, Speaker &speaker, QWidget *parent)
    : QDialog(parent), m_state(state), m_speaker(speaker)
{
    makeDialogWindow(this, QStringLiteral("frm_alrmchange"),
                     QStringLiteral("Change alarm message"));
    // Set before the children are made, since the box height below is measured in the font they
    // inherit.
    setFont(core::sansFont(8.25));

    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("txt_alrmmessage"));
    m_message->setAccessibleName(QStringLiteral("Alarm message"));
    // Otherwise Tab would put a tab character into the message instead of moving on to the
    // buttons.
    m_message->setTabChangesFocus(true);
    // Room for four lines plus 12 pixels for the edges: a line spacing of 13 gives 64.
    m_message->setFixedHeight(m_message->fontMetrics().lineSpacing() * 4 + 12);

    auto *label = new QLabel(
        QStringLiteral("Enter your new alarm message in here and then click save"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAccessibleName(label->text());
    label->setWordWrap(true);
    label->setBuddy(m_message);

    m_save = new QPushButton(QStringLiteral("SAVE"), this);
    m_save->setObjectName(QStringLiteral("com_save"));
    m_save->setAccessibleName(m_save->text());
    m_save->setDefault(true);
    m_test = new QPushButton(QStringLiteral("Test"), this);
    m_test->setObjectName(QStringLiteral("com_test"));
    m_test->setAccessibleName(m_test->text());
    m_test->setAccessibleDescription(QStringLiteral("Speaks the message once"));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(m_message, 0, 0, 1, 2);
    grid->addWidget(label, 1, 0, 2, 1);
    grid->addWidget(m_save, 1, 1);
    grid->addWidget(m_test, 2, 1);
    grid->setColumnStretch(0, 1);
    // About 3.3 inches wide; the height follows the fonts.
    setFixedSize(core::toPixels(4800), sizeHint().height());

    setTabOrder(m_message, m_save);
    setTabOrder(m_save, m_test);
    m_message->setFocus(Qt::OtherFocusReason);

    // The text box would take Enter as a new line itself, so the default button alone is not
    // enough.
    m_message->installEventFilter(this);
    connect(m_save, &QPushButton::clicked, this, &MessageDialog::com_save_Click);
    connect(m_test, &QPushButton::clicked, this, &MessageDialog::com_test_Click);
}

QString MessageDialog::typed() const
{
    return m_message->toPlainText();
}

bool MessageDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter saves, as in the other dialogs; Shift+Enter starts a new line.
    if (watched == m_message && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                m_message->insertPlainText(QStringLiteral("\n"));
            else
                m_save->click();
            // The key is used up here; passed on, it would also add a line break to the text.
            // Closing only schedules the deletion, so the dialog still exists at this point after
            // a save.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MessageDialog::com_save_Click()
{
    // Only a text without any character is refused; blanks alone count as a message. "Wake up" is
    // stored as "Alarm message = Wake up", and alarmMessage cuts the prefix off again when the
    // alarm fires.
    const auto caption = alarmMessageCaption(typed());
    if (!caption)
        return;
    m_state.setAlarmMessageCaption(*caption);
    close();
}

void MessageDialog::com_test_Click()
{
    // Goes through the same say as the alarm, so quiet hours apply to the trial too.
    const QString text = typed();
    if (!text.isEmpty())
        m_speaker.say(text);
}

} // namespace horavox::alarm
