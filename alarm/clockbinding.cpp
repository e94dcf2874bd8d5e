/*
 * Serves as the bridge between the alarm menu and a clock window: one object implements the three
 * interfaces the menu and its dialogs work through and forwards their calls to the clock's state,
 * its speaker or its current character. Menu clicks and the window's alarmDue signal reach m_menu,
 * which calls back through those interfaces. No caption is copied here, and the character is
 * looked up afresh at each request.
 */
#include "alarm/clockbinding.h"

#include "core/clockstate.h"
#include "core/clockwindow.h"
#include "core/menunames.h"
#include "core/speaker.h"

#include <QAction>

namespace horavox::alarm {

// m_menu gets this object once per interface. Its constructor only stores the references, so it
// may run before this object is complete. As the last member it is destroyed first, taking its
// dialogs along while m_state and m_speaker still stand.
ClockBinding::ClockBinding(const core::Services &services, core::ClockWindow &window)
    : QObject(&window),
      m_state(services.state),
      m_speaker(services.speaker),
      m_menu(*this, *this, *this, &window)
{
    namespace item = core::menuitem;
    const auto on = [&window, this](QLatin1String name, void (AlarmMenu::*handler)()) {
        connect(window.menu().item(name), &QAction::triggered, &m_menu, handler);
    };
    on(item::mnuAlarm, &AlarmMenu::mnuAlarm_Click);
    on(item::mnu_alarmmessage, &AlarmMenu::mnu_alarmmessage_Click);
    on(item::mnuClrAlarm, &AlarmMenu::mnuClrAlarm_Click);
    on(item::mnu_sleep, &AlarmMenu::mnu_sleep_Click);
    connect(&window, &core::ClockWindow::alarmDue, &m_menu, &AlarmMenu::alarmclock);
    // The settings are saved; a dialog left open goes with the program.
    connect(&window, &core::ClockWindow::unloaded, &m_menu, &AlarmMenu::closeDialogs);
}

ClockBinding::~ClockBinding() = default;

QString ClockBinding::alarmCaption() const
{
    return m_state.alarmCaption();
}

void ClockBinding::setAlarmCaption(const QString &caption)
{
    m_state.setAlarmCaption(caption);
}

QString ClockBinding::alarmMessageCaption() const
{
    return m_state.alarmMessageCaption();
}

void ClockBinding::setAlarmMessageCaption(const QString &caption)
{
    m_state.setAlarmMessageCaption(caption);
}

QString ClockBinding::silenceCaption() const
{
    return m_state.silenceCaption();
}

void ClockBinding::setSilenceCaption(const QString &caption)
{
    m_state.setSilenceCaption(caption);
}

void ClockBinding::say(const QString &talk)
{
    m_speaker.say(talk);
}

// A request that fails (no character loaded) is skipped.
void ClockBinding::stop()
{
    if (const auto c = m_speaker.currentcharacter())
        c->Stop();
}

void ClockBinding::play(const QString &animation)
{
    if (const auto c = m_speaker.currentcharacter())
        c->Play(animation);
}

std::optional<QRect> ClockBinding::standsAt() const
{
    if (const auto c = m_speaker.currentcharacter())
        return c->screenRect();
    // Without a character the dialog is placed by the clock and the screen alone.
    return std::nullopt;
}

void ClockBinding::hideIfAsked()
{
    if (const auto c = m_speaker.currentcharacter(); c && m_state.hideAfterTalking())
        c->Hide();
}

} // namespace horavox::alarm
