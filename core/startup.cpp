#include "core/startup.h"

#include "core/clockwindow.h"
#include "core/splash.h"

#include <QEvent>

namespace horavox::core {

Startup::Startup(const Clock &clock, std::function<ClockWindow *()> makeWindow, QObject *parent)
    : QObject(parent), m_clock(clock), m_makeWindow(std::move(makeWindow))
{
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
    // The splash's timer runs from the moment it is created: drawing and
    // showing it (the first text drawn loads the fonts) is part of its 3 s.
    m_since = m_clock.elapsedMs();
    m_phase = Phase::Splash;
    m_splash = new SplashWindow;
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    waitFor(kSplashMs);
    m_splash->show();
}

void Startup::waitFor(qint64 waitMs)
{
    const quint64 wait = ++m_wait;
    m_clock.callAfter(m_since + waitMs - m_clock.elapsedMs(), this, [this, wait] { waitOver(wait); });
}

// Both waits are measured on the clock's elapsed time; the event loop runs
// meanwhile.
void Startup::waitOver(quint64 wait)
{
    if (wait != m_wait)
        return;
    const qint64 waited = m_clock.elapsedMs() - m_since;
    if (m_phase == Phase::Splash) {
        if (waited < kSplashMs)
            waitFor(kSplashMs);
        else
            Timer1_Timer();
    } else if (m_phase == Phase::Waiting) {
        checkWindowGone();
        if (m_phase != Phase::Waiting)
            return;
        if (waited < kWaitMs) {
            waitFor(kWaitMs);
            return;
        }
        const bool ok = m_window->checkboxes(m_splash);
        if (m_splash)
            m_splash->close();
        m_phase = ok ? Phase::Running : Phase::Failed;
        Q_EMIT ok ? finished() : failed();
    }
}

void Startup::checkWindowGone()
{
    if (m_phase != Phase::Waiting || (m_window && m_window->isVisible()))
        return;
    // The clock window was closed during the wait (Exit): the program ends,
    // so the splash goes too, and nothing is restored.
    ++m_wait;
    if (m_splash)
        m_splash->close();
    m_phase = Phase::Running;
}

bool Startup::eventFilter(QObject *watched, QEvent *event)
{
    // Looked at once the hiding is over: the window is then plainly visible or not.
    // Compared as a QObject: a window being destroyed is hidden from ~QWidget,
    // when it is no longer a ClockWindow.
    if (event->type() == QEvent::Hide && watched == m_watched)
        QMetaObject::invokeMethod(this, &Startup::checkWindowGone, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

// The splash timer: fires once, shows the clock window and starts the wait.
void Startup::Timer1_Timer()
{
    m_window = m_makeWindow();
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->installEventFilter(this);
    m_watched = m_window;
    connect(m_window, &QObject::destroyed, this, &Startup::checkWindowGone, Qt::QueuedConnection);
    m_window->show();
    m_phase = Phase::Waiting;
    m_since = m_clock.elapsedMs();
    waitFor(kWaitMs);
    Q_EMIT clockWindowShown();
}

} // namespace horavox::core
