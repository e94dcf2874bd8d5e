#include "agent/runtimeshared.h"

#include "agent/optionswindow.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

namespace horavox::agent {

namespace {

bool pooledThreadsLeft()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
            return true;
    }
    return false;
}

} // namespace

void endIdleThreads()
{
    // Nothing runs on the pool between frames: this waits only for idle
    // threads to end, a few microseconds.
    // Past the application's end (a character kept longer) the pool is gone.
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool)
        return;
    pool->waitForDone(100);
    // The pool is told a thread is done a moment before the thread is gone,
    // and its cache of freed blocks goes back to its heap at its very end:
    // the hand-back that follows waits for that (at most 50 ms).
    for (int i = 0; i < 50 && pooledThreadsLeft(); ++i)
        QThread::msleep(1);
}

QuietRelease::QuietRelease(int quietMs, std::function<void()> release) : m_release(std::move(release))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(quietMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { m_release(); });
}

QuietRelease::~QuietRelease()
{
    if (m_timer.isActive())
        now();
}

void QuietRelease::soon() { m_timer.start(); }

void QuietRelease::now()
{
    m_timer.stop();
    m_release();
}

// sound is built from the member elapsedMs, since the parameter has been moved from by then; this
// needs elapsedMs declared before sound.
RuntimeShared::RuntimeShared(std::function<qint64()> elapsed, QStringList dirs,
                             OptionStore *store, bool soundOutput)
    : elapsedMs(std::move(elapsed)), searchDirs(std::move(dirs)), sound(elapsedMs, soundOutput),
      settings(store)
{
}

RuntimeShared::~RuntimeShared()
{
    delete m_options.data();
    voice.reset();
}

void RuntimeShared::showOptions()
{
    if (!m_options) {
        m_options = new OptionsWindow(settings, optionsPages, voice.get());
        // Where a window manager does not place it, it opens in the middle of the screen.
        m_options->adjustSize();
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            m_options->move(screen->availableGeometry().center() - m_options->rect().center());
    }
    m_options->show();
    m_options->raise();
    m_options->activateWindow();
}

void RuntimeShared::hideOptions()
{
    if (m_options)
        m_options->close();
}

OptionsWindow *RuntimeShared::optionsWindow() const { return m_options.data(); }

} // namespace horavox::agent
