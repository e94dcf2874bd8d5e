// The one source of time. Everything that needs the wall time or elapsed
// time takes a Clock; tests hand in a ManualClock.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace horavox::core {

class Clock
{
public:
    virtual ~Clock() = default;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start; unaffected by clock changes.
    virtual qint64 elapsedMs() const = 0;
};

class SystemClock final : public Clock
{
public:
    SystemClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return m_elapsed.elapsed(); }

private:
    QElapsedTimer m_elapsed;
};

class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0)))
        : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    qint64 elapsedMs() const override { return m_elapsedMs; }

    void setNow(const QDateTime &now) { m_now = now; }
    // Moves both the wall clock and elapsed time forward.
    void advance(qint64 ms) { m_now = m_now.addMSecs(ms); m_elapsedMs += ms; }
    // Moves the wall clock only, as a clock change or a resume does.
    void jump(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
    qint64 m_elapsedMs = 0;
};

} // namespace horavox::core
