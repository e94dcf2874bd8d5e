// The character host: turns a loaded character into the clock's character,
// answers its commands, walks it to the clock and lets the user choose another.
#pragma once

#include "agent/agent.h"
#include "character/hostdialogs.h"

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
        // The product's web page, named in the failure message.
        QString productUrl;
        // Ends the program at once, without the clock window's unload step.
        // Defaults to leaving the event loop with exit code 1.
        std::function<void()> endProgram;
        // The primary screen's width in twips; defaults to the real screen.
        std::function<double()> screenWidthTwips;
        // Reads a character file and says why it cannot be used (empty when it can).
        // Defaults to the character file loader.
        std::function<QString(const QString &path)> checkFile;
    };

    CharacterHost(core::ClockWindow &window, HostDialogs &dialogs, Options options,
                  QObject *parent = nullptr);
    ~CharacterHost() override;

    // Makes the character loaded under name the clock's character: commands, show,
    // greeting, menu caption, placement, hide when asked. On failure it shows the
    // message, ends the program and returns false. This is the start-up form: it
    // saves nothing before ending.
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
    enum class OnFailure { EndWithoutSaving, SaveAndEnd };
    bool characterset(const QString &name, OnFailure onFailure);
    bool place(agent::Character &character);
    void stopCharacter();
    void fail(OnFailure onFailure);

    core::ClockWindow &m_window;
    HostDialogs &m_dialogs;
    Options m_options;
    // The file the clock's character came from, once one was chosen in this run.
    QString m_loadedFile;
};

} // namespace horavox::character
