#include "agent/runtimeshared.h"

#include "agent/optionswindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace horavox::agent {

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
