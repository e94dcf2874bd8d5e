/*
 * Opens the about and help windows from the clock menu, keeping at most one of each. A click
 * creates the window if needed, centres it once and brings it forward.
 */
#include "info/infomenu.h"

#include "core/speaker.h"

#include <QGuiApplication>
#include <QScreen>

namespace horavox::info {

namespace {
void centre(QWidget *window)
{
    // With 1920x1040 available at the origin, an 800x480 window goes to (959,519) - (399,239) =
    // (560,280).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void bringForward(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

InfoMenu::InfoMenu(const core::Services &services, LinkOpener &opener, Links links,
                   QObject *parent)
    : QObject(parent), m_services(services), m_opener(opener), m_links(std::move(links))
{
}

// The windows stay: one the user left open outlives the clock window.
InfoMenu::~InfoMenu() = default;

void InfoMenu::mnu_about_Click()
{
    // Closing deletes the window, which clears the QPointer, so the next click builds a new one.
    if (!m_about) {
        core::Speaker &speaker = m_services.speaker;
        // The window has no parent and keeps references, so the speaker and the opener must
        // outlive it.
        m_about = new AboutWindow([&speaker](const QString &talk) { speaker.say(talk); },
                                  m_opener, m_links);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
        centre(m_about);
    }
    bringForward(m_about);
}

void InfoMenu::mnu_help_Click()
{
    if (!m_help) {
        m_help = new HelpWindow;
        m_help->setAttribute(Qt::WA_DeleteOnClose);
        centre(m_help);
    }
    bringForward(m_help);
}

} // namespace horavox::info
