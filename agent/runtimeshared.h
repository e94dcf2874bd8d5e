// What all controls and characters of one runtime share. Characters keep it
// alive, so it outlives the Runtime object if the program keeps a character.
#pragma once

#include "agent/agentsettings.h"
#include "agent/desktop.h"
#include "agent/optionswindow.h"
#include "agent/soundoutput.h"
#include "agent/speechservice.h"
#include "agent/voicecontrol.h"

#include <QPointer>

#include <functional>

namespace horavox::agent {

// Hands memory freed on any thread back to the system, where the C library
// keeps it otherwise (a heap only shrinks from its top).
void releaseFreedMemory();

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

private:
    QPointer<OptionsWindow> m_options;
};

} // namespace horavox::agent
