#include "alarm/alarmmenu.h"

#include "alarm/alarmdialog.h"
#include "alarm/captions.h"
#include "alarm/messagedialog.h"
#include "alarm/sleepdialog.h"

#include <QScreen>

#include <algorithm>

namespace horavox::alarm {

AlarmMenu::AlarmMenu(AlarmState &state, Speaker &speaker, CharacterRequests &character,
                     QWidget *dialogOwner, QObject *parent)
    : QObject(parent),
      m_state(state),
      m_speaker(speaker),
      m_character(character),
      m_owner(dialogOwner)
{}

AlarmMenu::~AlarmMenu()
{
    // The dialogs refer to the state and the speaker, which may not outlive us.
    delete m_alarm;
    delete m_message;
    delete m_sleep;
}

namespace {
// A dialog that has closed is on its way out (deleted later): a new opening
// builds a new one.
bool isOpen(const QDialog *dialog)
{
    return dialog && dialog->isVisible();
}

// Below the owner (the small clock window), or above it when there is no
// room, so that the dialog never hides the clock face; within the screen.
void placeBeside(QDialog *dialog, const QWidget *owner)
{
    const QScreen *screen = owner->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect clock = owner->frameGeometry();
    const QSize size = dialog->sizeHint().expandedTo(dialog->minimumSize());
    // The frame is not known before the dialog is shown: leave room for a title bar.
    constexpr int gap = 12;
    constexpr int titleBar = 30;
    int x = clock.center().x() - size.width() / 2;
    int y = clock.bottom() + gap + titleBar;
    if (y + size.height() > area.bottom())
        y = clock.top() - gap - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
    dialog->move(x, y);
}
} // namespace

void AlarmMenu::present(QDialog *dialog)
{
    if (!dialog->isVisible() && m_owner)
        placeBeside(dialog, m_owner);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void AlarmMenu::mnuAlarm_Click()
{
    if (!isOpen(m_alarm))
        m_alarm = new AlarmDialog(m_state, m_owner);
    present(m_alarm);
}

void AlarmMenu::mnu_alarmmessage_Click()
{
    if (!isOpen(m_message))
        m_message = new MessageDialog(m_state, m_speaker, m_owner);
    present(m_message);
}

void AlarmMenu::mnu_sleep_Click()
{
    if (!isOpen(m_sleep))
        m_sleep = new SleepDialog(m_state, m_owner);
    present(m_sleep);
}

void AlarmMenu::mnuClrAlarm_Click()
{
    m_state.setAlarmCaption(alarmNotSet());
}

void AlarmMenu::alarmclock()
{
    // The alarm replaces whatever the character was doing, such as the time
    // announcement this same minute has just queued.
    m_character.stop();
    m_speaker.say(alarmMessage(m_state.alarmMessageCaption()));
    // Also within the quiet hours, when say kept quiet.
    m_character.play(QStringLiteral("pleased"));
    // Playing brings a hidden character back into view: one that is to hide
    // after talking goes again once it has looked pleased.
    m_character.hideIfAsked();
    m_state.setAlarmCaption(alarmNotSet());
}

void AlarmMenu::closeDialogs()
{
    for (QDialog *d : {static_cast<QDialog *>(m_alarm), static_cast<QDialog *>(m_message),
                       static_cast<QDialog *>(m_sleep)})
        if (d)
            d->close();
}

} // namespace horavox::alarm
