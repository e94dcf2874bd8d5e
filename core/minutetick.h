// The decisions of the minute tick, kept apart from any window or timer.
//
// The tick is aligned to the wall-clock minute: after each tick the timer is
// re-armed from the clock to fire just after the next minute begins, so every
// minute after the window's creation is processed by exactly one tick. The
// minute of the creation itself is not announced (the greeting comes then),
// but an alarm set for it fires once start-up has finished.
#pragma once

#include "core/settingsformat.h"

#include <QDateTime>
#include <QTime>

#include <optional>

namespace horavox::core {

// The alarm held by the caption of mnuAlarm: "Alarm not set", or a caption
// whose last five characters hold an hour 0-23 (characters 1-2) and a minute
// 0-59 (characters 4-5). Anything else is no alarm.
std::optional<QTime> alarmFromCaption(const QString &caption);

struct TickDecision
{
    // A minute not seen before: the face shows it and the steps below apply.
    bool newMinute = false;
    // The time is to be announced (saytime).
    bool announce = false;
    // The alarm is due (alarmclock).
    bool alarm = false;
    // Held back until start-up has finished.
    bool deferred = false;
};

class MinuteTicker
{
public:
    // created: when the clock window was made; its minute counts as shown
    // and announced, not yet as tested for the alarm.
    explicit MinuteTicker(const QDateTime &created);

    // A tick at `now`, with the announcement choice and the alarm as they are
    // now. Until release() the decision is held back (deferred).
    TickDecision tick(const QDateTime &now, Announce choice, std::optional<QTime> alarm);

    // Start-up has finished: the minutes since the creation are decided now,
    // whether or not a tick was held back.
    TickDecision release(const QDateTime &now, Announce choice, std::optional<QTime> alarm);

    bool released() const { return m_released; }

    // How long to wait from `now` until just after the next minute begins.
    static int msUntilNextMinute(const QDateTime &now);

private:
    // The last minute shown on the face (and announced if due).
    QDateTime m_lastMinute;
    // The last minute tested for the alarm.
    QDateTime m_alarmTested;
    bool m_released = false;
};

} // namespace horavox::core
