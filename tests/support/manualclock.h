// A clock that stands still until the test moves it.
#pragma once

#include "core/clock.h"

namespace horavox::test {

class ManualClock final : public core::Clock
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

} // namespace horavox::test
