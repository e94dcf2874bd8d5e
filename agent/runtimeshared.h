// What all controls and characters of one runtime share. Characters keep it
// alive, so it outlives the Runtime object if the program keeps a character.
#pragma once

#include "agent/agentsettings.h"
#include "agent/desktop.h"
#include "agent/optionswindow.h"
#include "agent/soundoutput.h"
#include "agent/speechservice.h"
#include "agent/freedmemory.h"
#include "agent/voicecontrol.h"

#include <QPointer>
#include <QTimer>

#include <functional>

namespace horavox::agent {

// Hands freed memory back once nothing has asked for it for quietMs: each
// hand-back touches every free page, and the next pictures fault them in
// again, so characters busy one after another wait for a quiet spell.
class QuietRelease
{
public:
    explicit QuietRelease(int quietMs, std::function<void()> release = releaseFreedMemory);
    ~QuietRelease();
    // Starts the wait again.
    void soon();
    // At once, and the wait is over.
    void now();
    bool pending() const { return m_timer.isActive(); }

private:
    std::function<void()> m_release;
    QTimer m_timer;
};

// Ends the idle threads of Qt's global thread pool, frames' drawing thread
// among them: a thread's cache of the blocks it freed goes back to its heap
// only as the thread ends, and until then keeps pages of that heap in memory.
// The next drawing starts a thread anew.
void endIdleThreads();

class RuntimeShared
{
public:
    RuntimeShared(std::function<qint64()> elapsedMs, QStringList searchDirs, OptionStore *settings,
                  bool soundOutput);
    ~RuntimeShared();

    // Opens the options window, or brings it forward when it is open.
    void showOptions();
    void hideOptions();
    OptionsWindow *optionsWindow() const;

    const std::function<qint64()> elapsedMs;
    const QStringList searchDirs;
    const std::shared_ptr<SpeechService> speech = SpeechService::shared();
    SoundOutput sound;
    SettingsHolder settings;
    // Whether translucent windows blend, or must cut themselves to shape.
    CompositorWatch compositor;
    // The program's own pages of the options window.
    QList<OptionsPage> optionsPages;
    // Voice commands; made by the runtime once the settings are in.
    std::unique_ptr<VoiceControl> voice;
    // What the characters' requests freed, handed back between requests.
    QuietRelease freed{2000, [] {
        endIdleThreads();
        releaseFreedMemory();
    }};

private:
    QPointer<OptionsWindow> m_options;
};

} // namespace horavox::agent
