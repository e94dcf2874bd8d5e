// The start-up sequence: the splash, 3000 ms later the clock window (centred),
// two seconds of waiting that keeps handling events, then checkboxes. Each
// wait is one call of the clock's when it ends; nothing polls.
#pragma once

#include "core/clock.h"
#include "core/clockwindow.h"
#include "core/splash.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace horavox::core {

class Startup : public QObject
{
    Q_OBJECT
public:
    enum class Phase { Idle, Splash, Waiting, Running, Failed };

    // makeWindow creates the clock window (restoring what it shows) with every
    // subsystem installed; the window is deleted when it closes.
    Startup(const Clock &clock, std::function<ClockWindow *()> makeWindow,
            QObject *parent = nullptr);
    ~Startup() override;

    // Creates and shows the splash; its 3000 ms timer runs from its creation.
    void start();

    Phase phase() const { return m_phase; }
    ClockWindow *clockWindow() const { return m_window; }
    SplashWindow *splash() const { return m_splash; }

    static constexpr qint64 kSplashMs = 3000;
    static constexpr qint64 kWaitMs = 2000;

Q_SIGNALS:
    void clockWindowShown();
    // checkboxes has finished: the program is running.
    void finished();
    // checkboxes failed and reported it: the program ends without saving.
    void failed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Wakes once the phase's wait of waitMs since m_since is over.
    void waitFor(qint64 waitMs);
    void waitOver(quint64 wait);
    // The clock window was closed during the wait.
    void checkWindowGone();
    void Timer1_Timer();

    const Clock &m_clock;
    std::function<ClockWindow *()> m_makeWindow;
    QPointer<SplashWindow> m_splash;
    QPointer<ClockWindow> m_window;
    const QObject *m_watched = nullptr;   // only compared, never used
    Phase m_phase = Phase::Idle;
    qint64 m_since = 0;
    quint64 m_wait = 0;   // the wait being waited; an earlier one that wakes is stale
};

} // namespace horavox::core
