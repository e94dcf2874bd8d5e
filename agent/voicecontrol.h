// Voice commands for all characters of one runtime: the grammar of their
// commands, the listening key, the microphone and the tip, and the command
// delivered to the character as if it had been picked from its menu.
#pragma once

#include "agent/voicegrammar.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace horavox::agent {

class AudioInput;
class ListeningKeyGrab;
class RuntimeCharacter;
class SettingsHolder;
class VoiceRecognizer;
class VoiceTip;
struct AgentSettings;
struct VoiceHeard;

class VoiceControl : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Where sound is heard from; null: no microphone.
        std::function<std::unique_ptr<AudioInput>()> audioInput;
        // Grab the listening key from the X server.
        bool grabKey = true;
        // The recogniser's library; empty: the installed one.
        QString library;
    };

    enum class Listen {
        WhileHeld,   // until the listening key is let go
        ForAWhile,   // a few seconds, or until a phrase has been said
    };

    VoiceControl(SettingsHolder &settings, Options options, QObject *parent = nullptr);
    ~VoiceControl() override;

    // The characters whose commands can be said, in the order they came.
    void add(RuntimeCharacter *character);
    void remove(RuntimeCharacter *character);
    // A character's command set changed.
    void commandsChanged();
    // The user turned to this character (its menu, a drag): the listening key is for it.
    void setActive(RuntimeCharacter *character);

    bool enabled() const { return m_enabled; }
    bool listening() const { return m_listening; }
    RuntimeCharacter *listener() const;

    // Starts listening for the character; does nothing while already listening.
    void listen(RuntimeCharacter *character, Listen how);
    // The phrase is over: close the microphone and decide.
    void stopListening();

    // A line for the options window: how to use voice commands here, or why they cannot be.
    QString status();
    bool microphoneAvailable();

    VoiceRecognizer *recognizer() const { return m_recognizer.get(); }
    VoiceTip *tip() const { return m_tip.get(); }

    // How long a listening window lasts without speech, and at most with it.
    static constexpr int kWindowMs = 5000;
    static constexpr int kLongestMs = 10000;
    // How long the tip stays up after the result.
    static constexpr int kResultTipMs = 2500;

Q_SIGNALS:
    void statusChanged();
    void listeningChanged(bool listening);
    // An utterance was decided: the command given to the character, or none.
    void decided(const QString &characterId, const QString &command, const QString &words);

private:
    void settingsChanged(const AgentSettings &settings);
    void enable();
    void disable();
    void grabKey();
    void rebuildSoon();
    void rebuild();
    void keyPressed();
    void heard(quint64 utterance, const VoiceHeard &result);
    void endListening();
    void showTip(RuntimeCharacter *character, const QString &text, int lingerMs = 0);
    AudioInput *audio();
    RuntimeCharacter *keyListener() const;

    struct Entry
    {
        QPointer<RuntimeCharacter> character;
        quint64 key = 0;
    };

    SettingsHolder &m_settings;
    Options m_options;
    QList<Entry> m_characters;
    quint64 m_lastKey = 0;
    QPointer<RuntimeCharacter> m_active;
    bool m_enabled = false;
    std::unique_ptr<AudioInput> m_audio;
    bool m_audioMade = false;
    std::unique_ptr<VoiceRecognizer> m_recognizer;
    std::unique_ptr<ListeningKeyGrab> m_key;
    QString m_keyName;   // the key last grabbed, or tried
    std::unique_ptr<VoiceTip> m_tip;
    QTimer m_rebuild;
    QTimer m_window;
    bool m_listening = false;   // the microphone is open
    bool m_deciding = false;    // closed, the result not yet back
    Listen m_how = Listen::ForAWhile;
    quint64 m_utterance = 0;
    QPointer<RuntimeCharacter> m_listener;
    quint64 m_listenerKey = 0;
    QMetaObject::Connection m_answerWatch;   // hides the tip when the answer is spoken
};

} // namespace horavox::agent
