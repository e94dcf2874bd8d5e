// frm_stop: the character show's small window with its CLOSE button. Loading
// it puts the four characters on stage; then they greet one another and chat,
// one turn every 15 seconds, until the window is closed, which ends the program.
//
// The show is a timer-driven sequence: each pause is measured on the elapsed
// clock, and the event loop runs between the steps, so the program stays
// responsive and closing the window stops the show at once, in any phase.
#pragma once

#include "agent/agent.h"
#include "core/clock.h"
#include "fun/showcast.h"
#include "fun/showrandom.h"

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace horavox::fun {

class ShowWindow : public QWidget
{
    Q_OBJECT
public:
    struct Services
    {
        const core::Clock &clock;
        ShowRandom &random;
        // A new agent control, named for the trace ("Agent1" ...).
        std::function<std::unique_ptr<agent::Control>(const QString &name)> createControl;
        // Hides the clock window.
        std::function<void()> hideClock;
        // Ends the program once the show has closed.
        std::function<void()> endProgram;
    };

    enum class Phase { Idle, Greeting, Turns, Closed };

    explicit ShowWindow(Services services, QWidget *parent = nullptr);
    ~ShowWindow() override;

    // Hides the clock, shows this window, loads and sets up the characters,
    // brings them on stage, has the first one greet and starts its pause.
    void Form_Load();
    // Closes the window (and with it the show).
    void Command1_Click();

    // Runs every step whose pause has ended by the elapsed clock. The timer
    // calls it; tests call it after moving a manual clock.
    void poll();

    Phase phase() const { return m_phase; }
    // Greetings given so far (1 to 4), or turns begun so far.
    int step() const { return m_step; }
    const Turn &lastTurn() const { return m_lastTurn; }
    agent::Control *control(int castIndex) const;
    QPushButton *Command1() const { return m_close; }

protected:
    // Form_Unload: however the window is closed.
    void closeEvent(QCloseEvent *event) override;

private:
    void greet(int n);
    void turn();
    void pause(int seconds);
    void armTimer();
    agent::Character *character(int castIndex) const;

    Services m_services;
    QPushButton *m_close = nullptr;
    std::array<std::unique_ptr<agent::Control>, 4> m_controls;
    std::array<agent::CharacterPtr, 4> m_characters;
    QTimer m_timer;
    Phase m_phase = Phase::Idle;
    int m_step = 0;
    qint64 m_pauseStart = 0;
    qint64 m_pauseMs = 0;
    Turn m_lastTurn;
};

} // namespace horavox::fun
