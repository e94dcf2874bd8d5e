#include "alarm/clockbinding.h"

#include "core/clockwindow.h"
#include "core/menutree.h"

#include <QAction>

namespace horavox::alarm {

ClockBinding::ClockBinding(core::ClockWindow &window)
    : QObject(&window),
      m_window(window),
      m_items(window.menu()),
      m_menu(*this, *this, *this, &window)
{
    const auto on = [this](const char16_t *item, void (AlarmMenu::*handler)()) {
        connect(m_items.item(QString::fromUtf16(item)), &QAction::triggered, &m_menu, handler);
    };
    on(u"mnuAlarm", &AlarmMenu::mnuAlarm_Click);
    on(u"mnu_alarmmessage", &AlarmMenu::mnu_alarmmessage_Click);
    on(u"mnuClrAlarm", &AlarmMenu::mnuClrAlarm_Click);
    on(u"mnu_sleep", &AlarmMenu::mnu_sleep_Click);
    connect(&window, &core::ClockWindow::alarmDue, &m_menu, &AlarmMenu::alarmclock);
    // The settings are saved; a dialog left open goes with the program.
    connect(&window, &core::ClockWindow::unloaded, &m_menu, &AlarmMenu::closeDialogs);
}

ClockBinding::~ClockBinding() = default;

QString ClockBinding::alarmCaption() const
{
    return m_items.caption(QStringLiteral("mnuAlarm"));
}

void ClockBinding::setAlarmCaption(const QString &caption)
{
    m_items.setCaption(QStringLiteral("mnuAlarm"), caption);
}

QString ClockBinding::alarmMessageCaption() const
{
    return m_items.caption(QStringLiteral("mnu_alarmmessage"));
}

void ClockBinding::setAlarmMessageCaption(const QString &caption)
{
    m_items.setCaption(QStringLiteral("mnu_alarmmessage"), caption);
}

QString ClockBinding::sleepCaption() const
{
    return m_items.caption(QStringLiteral("mnu_sleep"));
}

void ClockBinding::setSleepCaption(const QString &caption)
{
    m_items.setCaption(QStringLiteral("mnu_sleep"), caption);
}

void ClockBinding::say(const QString &talk)
{
    m_window.say(talk);
}

// A request that fails (no character loaded) is skipped.
void ClockBinding::stop()
{
    if (const auto c = m_window.currentcharacter())
        c->Stop();
}

void ClockBinding::play(const QString &animation)
{
    if (const auto c = m_window.currentcharacter())
        c->Play(animation);
}

} // namespace horavox::alarm
