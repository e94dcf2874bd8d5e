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

MinuteTicker::MinuteTicker(const QDateTime &created) : m_lastMinute(minuteOf(created)) {}

TickDecision MinuteTicker::tick(const QDateTime &now, Announce choice, std::optional<QTime> alarm)
{
    if (!m_released) {
        m_pending = true;
        return {.deferred = true};
    }
    const QDateTime minute = minuteOf(now);
    if (minute == m_lastMinute)
        return {};

    TickDecision d;
    d.newMinute = true;
    d.announce = announcesAt(choice, minute.time().minute());
    if (alarm) {
        const qint64 span = m_lastMinute.secsTo(minute) / 60;
        if (span >= 24 * 60) {
            // Every time of day was skipped over.
            d.alarm = true;
        } else if (span > 1) {
            // A forward jump: the alarm fires once if its minute was passed over.
            for (QDateTime m = m_lastMinute.addSecs(60); m <= minute && !d.alarm; m = m.addSecs(60))
                d.alarm = m.time() == *alarm;
        } else {
            // The next minute, or a step back in time: this minute only.
            d.alarm = minute.time() == *alarm;
        }
    }
    m_lastMinute = minute;
    return d;
}

TickDecision MinuteTicker::release(const QDateTime &now, Announce choice,
                                   std::optional<QTime> alarm)
{
    m_released = true;
    if (!m_pending)
        return {};
    m_pending = false;
    return tick(now, choice, alarm);
}

int MinuteTicker::msUntilNextMinute(const QDateTime &now)
{
    const QTime t = now.time();
    const int intoMinute = t.second() * 1000 + t.msec();
    return 60000 - intoMinute + kMarginMs;
}

} // namespace horavox::core
