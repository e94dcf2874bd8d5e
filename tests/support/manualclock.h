// A clock that stands still until the test moves it.
#pragma once

#include "core/clock.h"

#include <QPointer>

#include <vector>

namespace horavox::test {

class ManualClock final : public core::Clock
{
public:
    explicit ManualClock(QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0)))
        : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    qint64 elapsedMs() const override { return m_elapsedMs; }
    // Due calls are posted to their contexts as the clock reaches them, in the
    // order they fall due; the test's event loop runs them.
    void callAfter(qint64 ms, QObject *context, std::function<void()> what) const override
    {
        m_calls.push_back({m_elapsedMs + std::max<qint64>(ms, 0), m_serial++, context, std::move(what)});
        postDue();
    }

    void setNow(const QDateTime &now) { m_now = now; }
    // Moves both the wall clock and elapsed time forward.
    void advance(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_elapsedMs += ms;
        postDue();
    }
    // Moves the wall clock only, as a clock change or a resume does.
    void jump(qint64 ms) { m_now = m_now.addMSecs(ms); }
    // Calls waiting for the clock to reach them.
    qsizetype pendingCalls() const { return qsizetype(m_calls.size()); }

private:
    struct Call
    {
        qint64 dueMs;
        quint64 serial;
        QPointer<QObject> context;
        std::function<void()> what;
    };

    void postDue() const
    {
        std::stable_sort(m_calls.begin(), m_calls.end(), [](const Call &a, const Call &b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.serial < b.serial;
        });
        auto due = m_calls.begin();
        while (due != m_calls.end() && due->dueMs <= m_elapsedMs)
            ++due;
        std::vector<Call> ready(std::make_move_iterator(m_calls.begin()), std::make_move_iterator(due));
        m_calls.erase(m_calls.begin(), due);
        for (Call &c : ready)
            if (c.context)
                QMetaObject::invokeMethod(c.context.data(), std::move(c.what), Qt::QueuedConnection);
    }

    QDateTime m_now;
    qint64 m_elapsedMs = 0;
    mutable quint64 m_serial = 0;
    mutable std::vector<Call> m_calls;
};

} // namespace horavox::test
