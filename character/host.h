// The character host: turns a loaded character into the clock's character,
// answers its commands, walks it to the clock and lets the user choose another.
#pragma once

#include "agent/agent.h"
#include "core/services.h"

#include <QObject>
#include <QString>

#include <functional>

namespace horavox::core {
class ClockWindow;
}

namespace horavox::character {

class CharacterHost : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Ends the program at once, without the clock window's unload step,
        // after a failure once start-up is over. Defaults to leaving the event
        // loop with exit code 1.
        std::function<void()> endProgram;
        // The primary screen's width in twips; defaults to the real screen.
        std::function<double()> screenWidthTwips;
    };

    // window: the clock window the character stands beside and whose menu
    // carries the host's items.
    CharacterHost(const core::Services &services, core::ClockWindow &window,
                  Options options = {}, QObject *parent = nullptr);
    ~CharacterHost() override;

    // Makes the character loaded under name the clock's character: commands, show,
    // greeting, menu caption, placement, hide when asked. On failure it shows the
    // message and returns false; during start-up the caller then ends the
    // program without saving, later it saves the settings and ends it itself.
    bool characterset(const QString &name);
    // Walks the character back beside the clock and has it say so.
    void GenieMove();
    // Lets the user pick a character file and makes it the clock's character.
    void newcharacter();
    // The agent reported one of the character's commands.
    void Agent1_Command(const agent::UserInput &UserInput);

    void mnu_movehome_Click();
    void mnu_hide_Click();
    void mnu_default_Click();

    // The message shown when characterset fails.
    QString failureMessage() const;

private:
    bool takeOver(const QString &name);
    bool place(agent::Character &character);
    void stopCharacter();
    void message(const QString &text);

    core::Services m_services;
    core::ClockWindow &m_window;
    Options m_options;
    // The file the clock's character came from, once one was chosen in this run.
    QString m_loadedFile;
};

} // namespace horavox::character
