#include "core/startup.h"

#include "core/clockwindow.h"
#include "core/splash.h"

namespace horavox::core {

Startup::Startup(const Clock &clock, std::function<ClockWindow *()> makeWindow, QObject *parent)
    : QObject(parent), m_clock(clock), m_makeWindow(std::move(makeWindow))
{
    // Both waits are measured on the clock's elapsed time; the poll keeps the
    // event loop running meanwhile.
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, &Startup::poll);
}

Startup::~Startup()
{
    // Deleted here, not closed: a window that deletes itself on close would
    // post its own deletion while it is being destroyed, and an event loop run
    // during that (the sound output's, as the characters go) would delete it
    // a second time.
    for (QWidget *w : {static_cast<QWidget *>(m_window.data()), static_cast<QWidget *>(m_splash.data())}) {
        if (!w)
            continue;
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        delete w;
    }
}

void Startup::start()
{
    m_splash = new SplashWindow;
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    m_splash->show();
    m_phase = Phase::Splash;
    m_since = m_clock.elapsedMs();
    m_poll.start();
}

void Startup::poll()
{
    const qint64 waited = m_clock.elapsedMs() - m_since;
    if (m_phase == Phase::Splash && waited >= kSplashMs) {
        Timer1_Timer();
    } else if (m_phase == Phase::Waiting && (!m_window || !m_window->isVisible())) {
        // The clock window was closed during the wait (Exit): the program
        // ends, so the splash goes too, and nothing is restored.
        m_poll.stop();
        if (m_splash)
            m_splash->close();
        m_phase = Phase::Running;
    } else if (m_phase == Phase::Waiting && waited >= kWaitMs) {
        m_poll.stop();
        const bool ok = m_window->checkboxes(m_splash);
        if (m_splash)
            m_splash->close();
        m_phase = ok ? Phase::Running : Phase::Failed;
        Q_EMIT ok ? finished() : failed();
    }
}

// The splash timer: fires once, shows the clock window and starts the wait.
void Startup::Timer1_Timer()
{
    m_window = m_makeWindow();
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
    m_phase = Phase::Waiting;
    m_since = m_clock.elapsedMs();
    Q_EMIT clockWindowShown();
}

} // namespace horavox::core
