#include "fun/funmenu.h"

#include "core/dialogplacement.h"
#include "core/dialogs.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "core/speaker.h"

#include <QScreen>
#include <QWidget>

namespace horavox::fun {

FunMenu::FunMenu(const core::Services &services, QWidget *clockWindow, Show show,
                 QObject *parent)
    : QObject(parent), m_services(services), m_clockWindow(clockWindow),
      m_showServices(std::move(show))
{
}

// The windows stay: one the user left open outlives the clock window.
FunMenu::~FunMenu() = default;

QString FunMenu::warningTitle()
{
    return QStringLiteral("WARNING!");
}

QString FunMenu::warningText()
{
    return QStringLiteral("WARNING, this section NEEDS Genie, Merlin, Peedy and Robby installed "
                          "to run. If you DONT have ALL of these characters installed then you "
                          "MUST click NO now!.  Do you want to proceed?");
}

// Centred on the screen, unless the character stands there: then the nearest
// place clear of it.
void FunMenu::keepOutOfTheCharactersWay(QWidget *window) const
{
    const agent::CharacterPtr c = m_services.speaker.currentcharacter();
    const std::optional<QRect> character = c ? c->screenRect() : std::nullopt;
    const QScreen *screen = window->screen();
    if (!character || !screen)
        return;
    const QSize frame = window->size() + QSize(0, core::kTitleBarAllowance);
    window->move(core::placeClearOf(window->pos(), frame, screen->availableGeometry(), {*character}));
}

void FunMenu::mnu_say_Click()
{
    if (!m_say) {
        // No owner window: it lives beside the clock, not on top of it.
        core::Speaker &speaker = m_services.speaker;
        m_say = new SayForm([&speaker](const QString &talk) { speaker.say(talk); });
        m_say->setAttribute(Qt::WA_DeleteOnClose);
        keepOutOfTheCharactersWay(m_say);
    }
    m_say->show();
    m_say->raise();
    m_say->activateWindow();
}

void FunMenu::mnu_fun_Click()
{
    // The show runs at most once: closing it ends the program.
    if (m_show)
        return;
    if (!m_services.dialogs.question(m_clockWindow, warningTitle(), warningText()))
        return;

    // The clock's character may not be loaded under the stored name; the show opens anyway.
    const QString name = m_services.settings.value(core::Key::LastCharacter);
    m_services.agent1.Characters().Unload(name);

    QPointer<QWidget> clockWindow = m_clockWindow;
    m_show = new ShowWindow({m_services.clock, m_showServices.random,
                             m_showServices.createControl,
                             [clockWindow] {
                                 if (clockWindow)
                                     clockWindow->hide();
                             },
                             m_showServices.endProgram});
    m_show->setAttribute(Qt::WA_DeleteOnClose);
    m_show->Form_Load();
}

} // namespace horavox::fun
