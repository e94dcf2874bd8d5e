#include "core/minutetick.h"

namespace horavox::core {

namespace {
// Fire this long after the minute begins, so a timer that is a little early
// or a clock that is a little behind still lands in the new minute.
constexpr int kMarginMs = 250;

// The start of t's minute. Stepping back keeps t's offset from UTC, so in the
// hour that repeats when summer time ends the minute is not taken for its twin.
QDateTime minuteOf(const QDateTime &t)
{
    const QTime time = t.time();
    return t.addMSecs(-(time.second() * 1000 + time.msec()));
}

std::optional<int> readNumber(const QString &text, int max)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > max)
        return std::nullopt;
    return v;
}

// Whether the alarm's time of day came in the minutes after `from` up to and
// including `to`.
bool alarmCame(const QDateTime &from, const QDateTime &to, QTime alarm)
{
    const qint64 span = from.secsTo(to) / 60;
    // Every time of day was skipped over.
    if (span >= 24 * 60)
        return true;
    // A forward jump: the alarm fires once if its minute was passed over.
    if (span > 1) {
        for (QDateTime m = from.addSecs(60); m <= to; m = m.addSecs(60))
            if (m.time() == alarm)
                return true;
        return false;
    }
    // The next minute, or a step back in time: this minute only.
    return to.time() == alarm;
}
} // namespace

std::optional<QTime> alarmFromCaption(const QString &caption)
{
    if (caption == u"Alarm not set" || caption.size() < 5)
        return std::nullopt;
    const QString last = caption.right(5);
    const auto hour = readNumber(last.mid(0, 2), 23);
    const auto minute = readNumber(last.mid(3, 2), 59);
    if (!hour || !minute)
        return std::nullopt;
    return QTime(*hour, *minute);
}

MinuteTicker::MinuteTicker(const QDateTime &created)
    : m_lastMinute(minuteOf(created)), m_alarmTested(m_lastMinute.addSecs(-60))
{
}

TickDecision MinuteTicker::tick(const QDateTime &now, Announce choice, std::optional<QTime> alarm)
{
    if (!m_released)
        return {.deferred = true};
    const QDateTime minute = minuteOf(now);
    TickDecision d;
    if (minute != m_lastMinute) {
        d.newMinute = true;
        d.announce = announcesAt(choice, minute.time().minute());
        m_lastMinute = minute;
    }
    if (minute != m_alarmTested) {
        d.alarm = alarm && alarmCame(m_alarmTested, minute, *alarm);
        m_alarmTested = minute;
    }
    return d;
}

TickDecision MinuteTicker::release(const QDateTime &now, Announce choice,
                                   std::optional<QTime> alarm)
{
    m_released = true;
    return tick(now, choice, alarm);
}

int MinuteTicker::msUntilNextMinute(const QDateTime &now)
{
    const QTime t = now.time();
    const int intoMinute = t.second() * 1000 + t.msec();
    return 60000 - intoMinute + kMarginMs;
}

} // namespace horavox::core
