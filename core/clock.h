// The one source of time. Everything that needs the wall time or elapsed
// time takes a Clock; tests hand in a manual one.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace horavox::core {

class Clock
{
public:
    virtual ~Clock() = default;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start; unaffected by clock changes.
    virtual qint64 elapsedMs() const = 0;
    // Calls what once, on context's thread, when ms of elapsed time have
    // passed; never once context is gone. A wait that ends early by the
    // clock's own reckoning is the caller's to check and wait out.
    virtual void callAfter(qint64 ms, QObject *context, std::function<void()> what) const = 0;
};

class SystemClock final : public Clock
{
public:
    SystemClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return m_elapsed.elapsed(); }
    void callAfter(qint64 ms, QObject *context, std::function<void()> what) const override
    {
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(ms, 0)), Qt::PreciseTimer, context,
                           std::move(what));
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace horavox::core
