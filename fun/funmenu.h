// The clock menu's "Have some fun" items: say what I type, and the show.
#pragma once

#include "agent/agent.h"
#include "core/services.h"
#include "fun/sayform.h"
#include "fun/showrandom.h"
#include "fun/showwindow.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace horavox::fun {

class FunMenu : public QObject
{
    Q_OBJECT
public:
    struct Show
    {
        // The program's one pseudo-random source.
        ShowRandom &random;
        // The show's agent controls (Agent1 to Agent4).
        std::function<std::unique_ptr<agent::Control>(const QString &name)> createControl;
        // Ends the program after the show has closed, saving the settings
        // as a normal exit does.
        std::function<void()> endProgram;
    };

    // clockWindow: parent of the warning, hidden by the show. The say window
    // speaks through services.speaker; the clock's character (services.agent1)
    // gives way to the show.
    FunMenu(const core::Services &services, QWidget *clockWindow, Show show,
            QObject *parent = nullptr);
    ~FunMenu() override;

    // The windows are top-level and delete themselves when closed.

    // Opens the say window, or brings the open one forward with its text.
    void mnu_say_Click();
    // Asks, then gives the clock's character up and starts the show.
    void mnu_fun_Click();

    SayForm *sayForm() const { return m_say; }
    ShowWindow *show() const { return m_show; }

    static QString warningTitle();
    static QString warningText();

private:
    void keepOutOfTheCharactersWay(QWidget *window) const;

    const core::Services &m_services;
    QPointer<QWidget> m_clockWindow;
    Show m_showServices;
    QPointer<SayForm> m_say;
    QPointer<ShowWindow> m_show;
};

} // namespace horavox::fun
