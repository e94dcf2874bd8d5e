// The one source of time. Everything that needs the wall time or elapsed
// time takes a Clock; tests hand in a manual one.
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

} // namespace horavox::core
