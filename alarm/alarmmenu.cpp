#include "alarm/alarmmenu.h"

#include "alarm/alarmdialog.h"
#include "alarm/captions.h"
#include "alarm/messagedialog.h"
#include "alarm/sleepdialog.h"
#include "core/dialogplacement.h"

#include <QScreen>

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
// room, so that the dialog never hides the clock face, and clear of the
// character where the screen allows.
void placeBeside(QDialog *dialog, const QWidget *owner, const std::optional<QRect> &character)
{
    const QScreen *screen = owner->screen();
    if (!screen)
        return;
    // Before it is shown, moving a window places its frame, whose title bar
    // is not known yet: leave room for one.
    const QSize size =
        dialog->sizeHint().expandedTo(dialog->minimumSize()).boundedTo(dialog->maximumSize());
    const QSize frame = size + QSize(0, core::kTitleBarAllowance);
    dialog->move(core::placeBesideClock(owner->frameGeometry(), frame,
                                        screen->availableGeometry(), character));
}
} // namespace

void AlarmMenu::present(QDialog *dialog)
{
    if (!dialog->isVisible() && m_owner)
        placeBeside(dialog, m_owner, m_character.standsAt());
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
