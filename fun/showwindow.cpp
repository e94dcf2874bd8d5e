#include "fun/showwindow.h"

#include "core/fonts.h"
#include "core/twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace horavox::fun {

using core::kTwipsPerPixel;

ShowWindow::ShowWindow(Services services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      m_services(std::move(services))
{
    setObjectName(QStringLiteral("frm_stop"));
    setWindowTitle(QStringLiteral("STOP"));
    setAccessibleName(QStringLiteral("STOP"));
    setFixedSize(1215 / kTwipsPerPixel, 480 / kTwipsPerPixel);

    m_close = new QPushButton(QStringLiteral("CLOSE"), this);
    m_close->setObjectName(QStringLiteral("Command1"));
    m_close->setAccessibleName(QStringLiteral("Close the show and end Horavox"));
    m_close->setGeometry(0, 0, 1215 / kTwipsPerPixel, 495 / kTwipsPerPixel);
    m_close->setFont(core::sansFont(8.25));
    connect(m_close, &QPushButton::clicked, this, &ShowWindow::Command1_Click);
    setFocusProxy(m_close);

    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % late: 350 ms on a 7-second pause.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ShowWindow::poll);
}

ShowWindow::~ShowWindow() = default;

agent::Control *ShowWindow::control(int castIndex) const
{
    return m_controls.at(std::size_t(castIndex)).get();
}

agent::Character *ShowWindow::character(int castIndex) const
{
    return m_characters.at(std::size_t(castIndex)).get();
}

// Each step that fails (a character that is not installed) is skipped; the
// others go on, and the pauses keep their length.
void ShowWindow::Form_Load()
{
    if (m_phase != Phase::Idle)
        return;
    if (m_services.hideClock)
        m_services.hideClock();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();

    for (std::size_t i = 0; i < kCast.size(); ++i) {
        const QString name = text(kCast[i].control);
        m_controls[i] = m_services.createControl ? m_services.createControl(name) : nullptr;
        if (m_controls[i])
            m_controls[i]->Characters().Load(text(kCast[i].id), text(kCast[i].file));
    }
    for (std::size_t i = 0; i < kCast.size(); ++i)
        if (m_controls[i])
            m_characters[i] = m_controls[i]->Characters().Item(text(kCast[i].id));

    for (const int i : kSetUpOrder) {
        agent::Character *c = character(i);
        if (!c)
            continue;
        for (const ShowCommand &command : kShowCommands)
            c->Commands().Add(text(command.name), text(command.caption), text(command.voice),
                              true, true);
        c->Commands().setCaption(text(kShowCommandSetCaption));
        c->Commands().setVisible(true);
        c->setSoundEffectsOn(false);
    }
    // The show reacts to none of its commands: nothing listens to them.

    for (const int i : kStageOrder) {
        if (agent::Character *c = character(i)) {
            c->Show();
            c->MoveTo(kCast[std::size_t(i)].x, kCast[std::size_t(i)].y, 100);
        }
    }

    m_phase = Phase::Greeting;
    greet(1);
}

void ShowWindow::greet(int n)
{
    m_step = n;
    const int i = kGreetOrder.at(std::size_t(n - 1));
    if (agent::Character *c = character(i))
        c->Speak(text(kCast[std::size_t(i)].greeting));
    pause(kCast[std::size_t(i)].pauseSeconds);
}

void ShowWindow::turn()
{
    ++m_step;
    m_lastTurn = drawTurn(m_services.random);
    const int i = castIndexOfSpeaker(m_lastTurn.speaker);
    if (agent::Character *c = i >= 0 ? character(i) : nullptr) {
        c->Stop();
        // Brings back a character that the user hid through its own menu.
        c->Show();
        c->Speak(text(kSayings.at(std::size_t(m_lastTurn.saying - 1))));
        c->Play(text(kGestures.at(std::size_t(m_lastTurn.gesture - 1))));
    }
    pause(kTurnPauseSeconds);
}

void ShowWindow::pause(int seconds)
{
    m_pauseStart = m_services.clock.elapsedMs();
    m_pauseMs = qint64(seconds) * 1000;
    armTimer();
}

void ShowWindow::armTimer()
{
    const qint64 left = m_pauseMs - (m_services.clock.elapsedMs() - m_pauseStart);
    m_timer.start(int(std::clamp<qint64>(left, 1, 60000)));
}

void ShowWindow::poll()
{
    // One step per call at most: a late timer never makes a turn follow
    // another without its pause.
    if (m_phase == Phase::Idle || m_phase == Phase::Closed)
        return;
    if (m_services.clock.elapsedMs() - m_pauseStart < m_pauseMs) {
        armTimer();
        return;
    }
    if (m_phase == Phase::Greeting && m_step < int(kGreetOrder.size())) {
        greet(m_step + 1);
        return;
    }
    if (m_phase == Phase::Greeting) {
        m_phase = Phase::Turns;
        m_step = 0;
    }
    turn();
}

void ShowWindow::Command1_Click()
{
    close();
}

// Unloads the four characters and ends the program.
void ShowWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    const Phase was = m_phase;
    m_phase = Phase::Closed;
    // Before the show began there is nothing to unload and nothing to end.
    if (was == Phase::Idle || was == Phase::Closed)
        return;
    m_timer.stop();
    for (std::size_t i = 0; i < kCast.size(); ++i) {
        m_characters[i].reset();
        if (m_controls[i])
            m_controls[i]->Characters().Unload(text(kCast[i].id));
    }
    if (m_services.endProgram)
        m_services.endProgram();
}

} // namespace horavox::fun
