#include "app/application.h"

#include "agent/optionswindow.h"
#include "agent/runtime.h"
#include "alarm/clockbinding.h"
#include "app/shutdownsignals.h"
#include "app/singleinstance.h"
#include "character/host.h"
#include "character/icon.h"
#include "character/programpage.h"
#include "character/tray.h"
#include "core/clock.h"
#include "core/clockstate.h"
#include "core/clockwindow.h"
#include "core/dialogs.h"
#include "core/menunames.h"
#include "core/productinfo.h"
#include "core/services.h"
#include "core/settingsstore.h"
#include "core/speaker.h"
#include "core/startup.h"
#include "fun/funmenu.h"
#include "fun/showrandom.h"
#include "info/infomenu.h"
#include "info/links.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>
#include <QSessionManager>
#include <QStandardPaths>

#include <cstdio>
#include <optional>

namespace horavox::app {

namespace {

class RuntimeBeeper final : public core::Beeper
{
public:
    explicit RuntimeBeeper(agent::Runtime &runtime) : m_runtime(runtime) {}
    void beep() override { m_runtime.beep(); }

private:
    agent::Runtime &m_runtime;
};

// What the show and the about window need besides the clock's services.
struct FunServices
{
    // More agent controls, for the character show.
    std::function<std::unique_ptr<agent::Control>(const QString &name)> createControl;
    fun::ShowRandom &random;
    info::LinkOpener &links;
};

agent::Runtime::Options runtimeOptions(const core::Clock &clock, core::FileSettingsStore &settings)
{
    agent::Runtime::Options options;
    options.elapsedMs = [&clock] { return clock.elapsedMs(); };
    options.settings = &settings;
    return options;
}

// The services of the clock window and its subsystems, made while the splash
// waits: nothing of them is needed before the clock window is due.
struct Program
{
    explicit Program(const core::Clock &clock)
        : runtime(runtimeOptions(clock, settings)),
          agent1(runtime.createControl(QStringLiteral("Agent1"))),
          speaker(clock, state),
          services{clock, settings, state, dialogs, *agent1, speaker, beeper},
          funServices{[this](const QString &name) { return runtime.createControl(name); }, random,
                      links}
    {
        runtime.addOptionsPage({QStringLiteral("&Horavox"), [this] {
                                    return new character::ProgramPage(settings,
                                                                      character::accountFullName());
                                }});
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    core::FileSettingsStore settings;
    core::QtDialogs dialogs;
    agent::Runtime runtime;
    std::unique_ptr<agent::Control> agent1;
    RuntimeBeeper beeper{runtime};
    core::ClockState state;
    core::Speaker speaker;
    const core::Services services;
    fun::ShowRandom random;
    info::DesktopLinkOpener links;
    const FunServices funServices;
};

// Closing the show ends the program. Once start-up is over, the clock window
// closes first, as at a normal exit, so that the run's changes are saved;
// the other windows go with it.
void endAfterShow(const QPointer<core::ClockWindow> &window)
{
    if (window && window->startupFinished())
        window->close();
    QApplication::closeAllWindows();
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Installs the subsystems on a new clock window. Each lives as a child of
// the window and goes away with it.
void installSubsystems(core::ClockWindow &window, const core::Services &services,
                       const FunServices &funServices)
{
    auto *host = new character::CharacterHost(services, window, {}, &window);
    window.setCharacterSetter([host](const QString &name) { return host->characterset(name); });

    auto *tray = new character::TrayIcon(window.menu(), window, services.clock,
                                         [&window] { window.saytime(); }, &window);
    // Shown as soon as the clock window is: looking for the tray and docking
    // into it (a few ms, more with a tray) need not hold up the window.
    QMetaObject::invokeMethod(tray, [tray] { tray->icon().show(); }, Qt::QueuedConnection);

    new alarm::ClockBinding(services, window);

    auto *fun = new fun::FunMenu(services, &window,
                                 {funServices.random, funServices.createControl,
                                  [window = QPointer(&window)] { endAfterShow(window); }},
                                 &window);
    auto *info = new info::InfoMenu(
        services, funServices.links,
        info::configuredLinks(QCoreApplication::applicationDirPath()), &window);
    const auto hook = [&window](QLatin1String item, auto *receiver, auto handler) {
        QObject::connect(window.menu().item(item), &QAction::triggered, receiver, handler);
    };
    hook(core::menuitem::mnu_say, fun, &fun::FunMenu::mnu_say_Click);
    hook(core::menuitem::mnu_fun, fun, &fun::FunMenu::mnu_fun_Click);
    hook(core::menuitem::mnu_about, info, &info::InfoMenu::mnu_about_Click);
    hook(core::menuitem::mnu_help, info, &info::InfoMenu::mnu_help_Click);
}

// The program ends when no window of it is open any more. Closing the clock
// window while the character was still on screen does not end it by itself
// (the character's windows are deleted afterwards, not closed), so look again
// once they are gone; a dialog the user left open keeps the program running.
void quitWhenNoWindowLeft()
{
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->testAttribute(Qt::WA_QuitOnClose))
            return;
    QCoreApplication::quit();
}

// Brings the running clock forward for a second start: shown, raised and
// its character walked home. During start-up it is on its way anyway.
void comeForward(core::Startup &startup)
{
    core::ClockWindow *window = startup.clockWindow();
    if (!window || startup.phase() != core::Startup::Phase::Running)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
    window->menu().item(core::menuitem::mnu_movehome)->trigger();
}

// --help and --version, or a wrong argument: the exit code to end with.
std::optional<int> handleCommandLine(int argc, char *argv[])
{
    // Parsed before the GUI starts, so that --help and --version work without
    // a display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Horavox"));
    QCoreApplication::setApplicationVersion(core::versionText());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A desktop talking clock: a character beside the clock says the time."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Qt's own options (a session manager restarts the program with -session)
    // are taken by QApplication later; here they are only let through.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display",
                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "style", "stylesheet",
                             "session", "geometry", "name", "title", "visual", "ncols", "cmap"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtFlag(QString::fromLatin1(name));
        qtFlag.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtFlag);
    }
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "horavox: %s\nTry 'horavox --help'.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "horavox: unexpected argument '%s'\nTry 'horavox --help'.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Horavox %s\n", qPrintable(core::versionText()));
        return 0;
    }
    return std::nullopt;
}

} // namespace

int run(int argc, char *argv[])
{
    if (const std::optional<int> done = handleCommandLine(argc, argv))
        return *done;

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Horavox"));
    QApplication::setApplicationName(QStringLiteral("Horavox"));
    QApplication::setApplicationVersion(core::versionText());
    QApplication::setWindowIcon(character::programIcon());

    // One clock per user and display: a second one would save over the
    // first one's settings at exit. Nothing is read or written before this.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                            displayKey(qEnvironmentVariable("DISPLAY"),
                                       qEnvironmentVariable("WAYLAND_DISPLAY")));
    switch (instance.claim()) {
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Failed:
        std::fprintf(stderr, "horavox: %s; running without the check for another clock\n",
                     qPrintable(instance.error()));
        break;
    case SingleInstance::Role::Primary:
        break;
    }

    ShutdownSignals shutdownSignals;
    core::SystemClock clock;
    // Made once the splash is up, or when the clock window is due if that
    // comes first.
    std::optional<Program> program;
    const auto ready = [&program, &clock]() -> Program & {
        if (!program)
            program.emplace(clock);
        return *program;
    };

    bool saveFailed = false;
    core::Startup startup(clock, [&]() -> core::ClockWindow * {
        Program &p = ready();
        auto *window = new core::ClockWindow(p.services);
        QObject::connect(window, &core::ClockWindow::saveFailed, &app,
                         [&saveFailed] { saveFailed = true; });
        window->setWindowIcon(character::programIcon());
        installSubsystems(*window, p.services, p.funServices);
        // The characters go away with the clock window.
        QObject::connect(window, &QObject::destroyed, &app, [&p] {
            p.speaker.setCurrentCharacter({});
            p.agent1.reset();
            QMetaObject::invokeMethod(qApp, quitWhenNoWindowLeft, Qt::QueuedConnection);
        });
        return window;
    });

    QObject::connect(&instance, &SingleInstance::activationRequested, &app,
                     [&startup] { comeForward(startup); });

    // A failed start-up ends the program at once, saving nothing.
    QObject::connect(&startup, &core::Startup::failed, &app, [] { QCoreApplication::exit(1); });

    // Ends the program as closing the clock window does, so the settings are
    // saved; before start-up has finished nothing was restored yet, so
    // nothing is saved then.
    const auto closeNormally = [&startup] {
        core::ClockWindow *window = startup.clockWindow();
        if (startup.phase() == core::Startup::Phase::Running && window)
            window->close();
    };
    QObject::connect(&shutdownSignals, &ShutdownSignals::received, &app, [&startup, closeNormally] {
        if (startup.phase() == core::Startup::Phase::Running) {
            closeNormally();
            QCoreApplication::quit();
        } else {
            // Not quit(): it closes every window first, and closing the clock
            // window saves.
            QCoreApplication::exit(0);
        }
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [closeNormally](QSessionManager &) { closeNormally(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, closeNormally);

    // Qt counts no tool window, and the clock window is one: left to itself it
    // would end the program when the last other window (say, about, help)
    // closes. The program ends when the clock window has gone and nothing the
    // user left open is still there.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [&startup] {
        if (!startup.clockWindow() && startup.phase() == core::Startup::Phase::Running)
            QMetaObject::invokeMethod(qApp, quitWhenNoWindowLeft, Qt::QueuedConnection);
    });

    // The splash first, its timer running from its creation; the rest while it waits.
    startup.start();
    ready();
    const int exitCode = app.exec();
    // Windows closed on the way out (the show, one the user left open) are
    // deleted before the runtime and the services they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A run whose choices could not be saved does not end as a success.
    return saveFailed && exitCode == 0 ? 1 : exitCode;
}

} // namespace horavox::app
