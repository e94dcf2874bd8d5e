// The alarm and quiet-hours items of the popup menu: their click handlers,
// the dialogs they open, and alarmclock, which fires the alarm.
#pragma once

#include "alarm/alarmdialog.h"
#include "alarm/messagedialog.h"
#include "alarm/services.h"
#include "alarm/sleepdialog.h"

#include <QObject>
#include <QPointer>

namespace horavox::alarm {

class AlarmMenu : public QObject
{
    Q_OBJECT
public:
    // dialogOwner: the window the dialogs belong to; they go away with it.
    AlarmMenu(AlarmState &state, Speaker &speaker, CharacterRequests &character,
              QWidget *dialogOwner, QObject *parent = nullptr);
    ~AlarmMenu() override;

    // Open the dialog, or bring it forward with its entries as they are.
    void mnuAlarm_Click();
    void mnu_alarmmessage_Click();
    void mnu_sleep_Click();
    // No alarm; nothing is spoken.
    void mnuClrAlarm_Click();

    // Fires the alarm: stop, speak the message, play "pleased", clear. The
    // minute tick decides when.
    void alarmclock();

    // Closes whichever dialogs are open, changing nothing: the program is
    // ending.
    void closeDialogs();

    AlarmDialog *alarmDialog() const { return m_alarm; }
    MessageDialog *messageDialog() const { return m_message; }
    SleepDialog *sleepDialog() const { return m_sleep; }

private:
    void present(QDialog *dialog);

    AlarmState &m_state;
    Speaker &m_speaker;
    CharacterRequests &m_character;
    QPointer<QWidget> m_owner;
    QPointer<AlarmDialog> m_alarm;
    QPointer<MessageDialog> m_message;
    QPointer<SleepDialog> m_sleep;
};

} // namespace horavox::alarm
