/*
 * Carries one utterance at a time from the microphone to a character's command. listen() opens the
 * microphone and feeds the recogniser (m_listening), stopListening() closes it and waits for the
 * result (m_deciding), and heard() picks the target and hands over the command; endListening()
 * drops the utterance from either state. The number given by the recogniser's begin() ties its
 * signals to the current utterance, so late ones are ignored. Settings changes create and destroy
 * the recogniser and the key grab, while the audio input is made at first need and kept.
 */
#include "agent/voicecontrol.h"

#include "agent/agentsettings.h"
#include "agent/runtimecharacter.h"
#include "agent/voiceaudio.h"
#include "agent/voicekey.h"
#include "agent/voicerecognizer.h"
#include "agent/voicetip.h"

#include <QDebug>
#include <QJsonArray>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace horavox::agent {

namespace {
// A key held longer than this was surely lost (a grab taken away, a crash of the server's input).
constexpr int kHeldLimitMs = 30000;

// Changes the first letter of its own copy and leaves the rest alone: "go home" becomes "Go home".
QString capitalised(QString words)
{
    if (!words.isEmpty())
        words[0] = words[0].toUpper();
    return words;
}
} // namespace

// The timers and the settings signal are connected before the current settings are applied, since
// that last step may already call enable(). What it emits then is too early for the creator to
// have connected to.
VoiceControl::VoiceControl(SettingsHolder &settings, Options options, QObject *parent)
    : QObject(parent), m_settings(settings), m_options(std::move(options))
{
    m_rebuild.setSingleShot(true);
    connect(&m_rebuild, &QTimer::timeout, this, &VoiceControl::rebuild);
    m_window.setSingleShot(true);
    connect(&m_window, &QTimer::timeout, this, &VoiceControl::stopListening);
    connect(&m_settings, &SettingsHolder::changed, this, &VoiceControl::settingsChanged);
    settingsChanged(m_settings.get());
}

// Ends a running utterance while the members still exist, so the microphone is closed and the
// listening character is told before the recogniser goes.
VoiceControl::~VoiceControl()
{
    disable();
}

// --- Characters --------------------------------------------------------------------

void VoiceControl::add(RuntimeCharacter *character)
{
    // Keys count up from 1 and are not given out again. The recogniser is handed the key instead
    // of a pointer, so a result for a character removed meanwhile finds no entry, and the initial
    // m_listenerKey of 0 fits none.
    m_characters.append({character, ++m_lastKey});
    rebuildSoon();
}

void VoiceControl::remove(RuntimeCharacter *character)
{
    // The result would have nobody to go to, so the utterance is dropped without a decision.
    if (m_listener == character && (m_listening || m_deciding))
        endListening();
    // Entries whose character was destroyed without being removed have a null QPointer and are
    // swept out here too.
    const bool had = m_characters.removeIf([character](const Entry &e) {
        return e.character == character || !e.character;
    }) > 0;
    if (had)
        rebuildSoon();
}

void VoiceControl::commandsChanged()
{
    rebuildSoon();
}

RuntimeCharacter *VoiceControl::listener() const
{
    return m_listener.data();
}

void VoiceControl::setActive(RuntimeCharacter *character)
{
    // This may outlive the character's entry in the list; keyListener() checks that it is still
    // listed and loaded before using it.
    m_active = character;
}

// A timer of 0 ms fires when control is back in the event loop, so a burst of calls ends in one
// rebuild. Without a recogniser nothing is scheduled, as enable() builds the phrases itself.
void VoiceControl::rebuildSoon()
{
    // A command set is filled one Add at a time: build once they are all in.
    if (m_recognizer && !m_rebuild.isActive())
        m_rebuild.start(0);
}

void VoiceControl::rebuild()
{
    if (!m_recognizer)
        return;
    // The whole list is gathered afresh each time. The entry's key and the command's name come
    // back with a match, and heard() finds the character by that key. Disabled, invisible and
    // voiceless commands are left out.
    QList<VoicePhrase> phrases;
    for (const Entry &e : std::as_const(m_characters)) {
        if (!e.character || !e.character->isLoaded())
            continue;
        for (const Command &c : e.character->Commands().items())
            if (c.enabled && c.visible && !c.voice.trimmed().isEmpty())
                phrases.append({e.key, e.character->id(), c.name, c.voice});
    }
    m_recognizer->setPhrases(phrases);
}

// Chooses who the listening key is for. With A, B and C added in that order, none of them active
// and only C out of view, B is chosen; with all three out of view it is C. The result is null when
// no character is loaded, which listen() accepts.
RuntimeCharacter *VoiceControl::keyListener() const
{
    auto loaded = [this](RuntimeCharacter *c) {
        for (const Entry &e : m_characters)
            if (e.character == c && c->isLoaded())
                return true;
        return false;
    };
    if (m_active && loaded(m_active))
        return m_active;
    // The one that came last and is in view, else the one that came last.
    RuntimeCharacter *hidden = nullptr;
    for (auto it = m_characters.crbegin(); it != m_characters.crend(); ++it) {
        RuntimeCharacter *c = it->character;
        if (!c || !c->isLoaded())
            continue;
        if (c->shown())
            return c;
        // The walk goes backwards, so the first one kept is the latest to come.
        if (!hidden)
            hidden = c;
    }
    return hidden;
}

// --- On and off --------------------------------------------------------------------

void VoiceControl::settingsChanged(const AgentSettings &s)
{
    // Runs at each settings change, whatever was changed, so it compares the wish with m_enabled
    // and acts on a difference. m_key is null when Options::grabKey is off.
    if (s.voiceInput && !m_enabled)
        enable();
    else if (!s.voiceInput && m_enabled)
        disable();
    else if (m_enabled && m_key)
        grabKey();   // perhaps another key
}

void VoiceControl::enable()
{
    m_enabled = true;
    // The recogniser loads its models on its own thread; until it is ready,
    // what is asked of it waits in its queue.
    VoiceModels models = VoiceModels::standard();
    if (!m_options.library.isEmpty())
        models.library = m_options.library;
    m_recognizer = std::make_unique<VoiceRecognizer>(models);
    connect(m_recognizer.get(), &VoiceRecognizer::loaded, this, [this](bool ok, const QString &error) {
        // The option stays on (a library or model installed later is used at
        // the next start); the options window says why nothing is heard.
        if (!ok)
            qWarning().noquote() << "Horavox: voice commands are not available:" << error;
        Q_EMIT statusChanged();
    });
    connect(m_recognizer.get(), &VoiceRecognizer::heard, this, &VoiceControl::heard);
    // A signal about an earlier utterance may still arrive when the next one has begun; the number
    // tells them apart, and m_listening shows that the microphone is still open.
    connect(m_recognizer.get(), &VoiceRecognizer::speechEnded, this, [this](quint64 utterance) {
        if (utterance != m_utterance || !m_listening)
            return;
        qCInfo(lcVoice) << "the phrase has ended";
        stopListening();
    });
    connect(m_recognizer.get(), &VoiceRecognizer::speechStarted, this, [this](quint64 utterance) {
        if (utterance != m_utterance || !m_listening)
            return;
        qCInfo(lcVoice) << "speech has begun";
        // Someone is speaking: let them finish, within reason.
        if (m_how == Listen::ForAWhile)
            m_window.start(kLongestMs - kWindowMs + std::max(0, m_window.remainingTime()));
    });
    // Characters added while there was no recogniser scheduled nothing, so their commands are
    // collected now.
    rebuild();
    if (m_options.grabKey) {
        m_key = std::make_unique<ListeningKeyGrab>();
        connect(m_key.get(), &ListeningKeyGrab::pressed, this, &VoiceControl::keyPressed);
        // Letting go of the key ends only what the key began; listening for a while runs on.
        connect(m_key.get(), &ListeningKeyGrab::released, this, [this] {
            if (m_listening && m_how == Listen::WhileHeld)
                stopListening();
        });
        grabKey();
    }
    Q_EMIT statusChanged();
}

void VoiceControl::disable()
{
    // Must come before the recogniser is destroyed, because the running utterance is cancelled
    // through it.
    if (m_listening || m_deciding)
        endListening();
    m_enabled = false;
    m_rebuild.stop();
    m_key.reset();
    // A later enable() makes a new grab object. With the old name still here, grabKey() would take
    // the key for grabbed and skip it.
    m_keyName.clear();
    // Lets go of the models and their memory, and gives the memory back.
    const bool hadRecognizer = m_recognizer != nullptr;
    m_recognizer.reset();
#ifdef __GLIBC__
    // glibc may keep freed memory for later use; trimming hands what it can back to the system. It
    // is done only if a recogniser was really let go.
    if (hadRecognizer)
        malloc_trim(0);
#endif
    if (m_tip)
        m_tip->hide();
    Q_EMIT statusChanged();
}

// Needs m_key to exist. The name is noted before the attempt, so a key that could not be grabbed
// is not tried again at each unrelated settings change, only when another is chosen or voice input
// is turned off and on.
void VoiceControl::grabKey()
{
    const ListeningKey &key = listeningKey(m_settings.get().listeningKey);
    if (key.name == m_keyName)
        return;
    m_keyName = key.name;
    m_key->grab(key);
    Q_EMIT statusChanged();
}

AudioInput *VoiceControl::audio()
{
    // The flag is set even when the factory is absent or yields nothing, so it is asked just once.
    // The input then stays through disable() and enable().
    if (!m_audioMade) {
        m_audioMade = true;
        if (m_options.audioInput)
            m_audio = m_options.audioInput();
        if (m_audio) {
            connect(m_audio.get(), &AudioInput::captured, this, [this](const QByteArray &pcm, const PcmFormat &f) {
                // Sound that arrives outside the listening state is dropped.
                if (m_listening && m_recognizer)
                    m_recognizer->feed(pcm, f);
            });
            connect(m_audio.get(), &AudioInput::availabilityChanged, this, &VoiceControl::statusChanged);
        }
    }
    return m_audio.get();
}

bool VoiceControl::microphoneAvailable()
{
    AudioInput *in = audio();
    return in && in->available();
}

// The microphone is checked first, so its absence is told even while voice input is off. That
// check may create the audio input.
QString VoiceControl::status()
{
    if (!microphoneAvailable())
        return QStringLiteral("No microphone was found: voice commands cannot be heard.");
    if (!m_enabled)
        return QStringLiteral("Say a character's commands instead of choosing them from its menu.");
    if (m_recognizer && m_recognizer->state() == VoiceRecognizer::State::Failed)
        return QStringLiteral("Voice commands are not available: %1.").arg(m_recognizer->error());
    const QString key = listeningKey(m_settings.get().listeningKey).name;
    if (m_key && m_key->grabbed())
        return QStringLiteral("Hold %1 and say a command, or choose \"Listen\" in the character's menu.").arg(key);
    const QString why = m_key ? m_key->error() : QStringLiteral("no key can be grabbed here");
    return QStringLiteral("The listening key cannot be used (%1): choose \"Listen\" in the character's menu, "
                          "then say a command.").arg(why);
}

// --- Listening -----------------------------------------------------------------------

void VoiceControl::keyPressed()
{
    listen(keyListener(), Listen::WhileHeld);
}

// Refuses while an earlier result is still awaited, so two utterances cannot overlap. The
// character must have been added and be loaded.
void VoiceControl::listen(RuntimeCharacter *character, Listen how)
{
    if (!m_enabled || !character || !character->isLoaded() || m_listening || m_deciding)
        return;
    const auto entry = std::find_if(m_characters.cbegin(), m_characters.cend(),
                                    [character](const Entry &e) { return e.character == character; });
    if (entry == m_characters.cend())
        return;
    // Set before the checks that can fail, so the next press of the key turns to the same
    // character even after a failure.
    m_active = character;
    if (!m_recognizer || m_recognizer->state() == VoiceRecognizer::State::Failed) {
        showTip(character, QStringLiteral("Voice commands are not available"), kResultTipMs);
        return;
    }
    AudioInput *in = audio();
    if (!in || !in->available()) {
        showTip(character, QStringLiteral("No microphone"), kResultTipMs);
        return;
    }
    m_rebuild.stop();
    rebuild();   // the utterance is heard with the commands as they are now
    // The utterance is begun and m_listening set before the microphone opens, so the first sound
    // captured already has somewhere to go. If opening fails both are taken back, and neither the
    // character nor listeningChanged has said anything yet.
    m_utterance = m_recognizer->begin();
    m_listening = true;
    if (!in->open()) {
        m_listening = false;
        m_recognizer->cancel();
        showTip(character, QStringLiteral("The microphone cannot be opened"), kResultTipMs);
        return;
    }
    m_how = how;
    m_listener = character;
    m_listenerKey = entry->key;
    character->setListening(true);
    showTip(character, QStringLiteral("Listening\u2026"));
    // With the key held, its release normally ends the listening; the timer is the fallback for a
    // release that never arrives.
    m_window.start(how == Listen::ForAWhile ? kWindowMs : kHeldLimitMs);
    qCInfo(lcVoice).noquote() << character->id() << "is listening"
                              << (how == Listen::ForAWhile ? "for a while" : "while the key is held");
    Q_EMIT listeningChanged(true);
}

// The timer, the key's release, the end of speech and outside callers can all arrive here for one
// utterance; the first does the work and the others return at once.
void VoiceControl::stopListening()
{
    if (!m_listening)
        return;
    // The state moves on before the microphone is closed and the recogniser asked to finish, so
    // sound delivered during the closing is dropped and heard() finds m_deciding set however soon
    // the result comes.
    m_listening = false;
    m_deciding = true;
    m_window.stop();
    if (m_audio)
        m_audio->close();
    qCInfo(lcVoice) << "the microphone is closed";
    m_recognizer->finish();
    if (m_listener)
        m_listener->setListening(false);
    Q_EMIT listeningChanged(false);
}

// Drops the utterance without emitting decided(). With both flags cleared, a result still on its
// way is refused by heard(). listeningChanged(false) is emitted only if the microphone was open,
// since stopListening() has otherwise sent it already.
void VoiceControl::endListening()
{
    const bool wasListening = m_listening;
    m_listening = false;
    m_deciding = false;
    m_window.stop();
    if (m_audio)
        m_audio->close();
    if (m_recognizer)
        m_recognizer->cancel();
    if (m_listener)
        m_listener->setListening(false);
    if (m_tip)
        m_tip->hide();
    if (wasListening)
        Q_EMIT listeningChanged(false);
}

void VoiceControl::heard(quint64 utterance, const VoiceHeard &result)
{
    if (utterance != m_utterance || !m_deciding)
        return;
    m_deciding = false;
    // The listening character takes a phrase that several characters share.
    RuntimeCharacter *target = nullptr;
    QString command;
    for (const VoiceHeard::Match &m : result.commands) {
        for (const Entry &e : std::as_const(m_characters)) {
            if (e.key != m.owner || !e.character || !e.character->isLoaded())
                continue;
            // The first match is taken, then replaced once if the listener has one too. With
            // matches for keys 1 and 2 and the listener holding 2, the command goes to 2. Further
            // matches of the listener do not replace its first.
            if (!target || (e.key == m_listenerKey && target != m_listener)) {
                target = e.character;
                command = m.command;
            }
        }
    }
    // The tip stays with the character that listened, even if the command belongs to another. If
    // the listener is gone it appears by the target, and with neither showTip() does nothing.
    RuntimeCharacter *beside = m_listener ? m_listener.data() : target;
    if (!target) {
        qCInfo(lcVoice).noquote() << "no command heard in" << (result.words.isEmpty() ? QStringLiteral("(nothing)") : result.words);
        showTip(beside, QStringLiteral("Nothing matched"), kResultTipMs);
        Q_EMIT decided(beside ? beside->id() : QString(), {}, result.words);
        return;
    }
    showTip(beside, QStringLiteral("Heard \u201c%1\u201d").arg(capitalised(result.words)), kResultTipMs);
    // The answer's balloon takes the tip's place.
    disconnect(m_answerWatch);
    // Connected before the command is given, so an answer spoken at once is noticed. While a new
    // utterance is being heard the tip belongs to that one and is left up.
    m_answerWatch = connect(target, &RuntimeCharacter::requestStarted, this, [this](const QString &what) {
        if (what.startsWith(QLatin1String("Speak")) && m_tip && !m_listening) {
            m_tip->hide();
            disconnect(m_answerWatch);
        }
    });
    qCDebug(lcAgent).noquote() << traceLine(target->id(), QStringLiteral("Heard"), {command, result.words});
    Q_EMIT decided(target->id(), command, result.words);
    // As if picked from the character's menu.
    Q_EMIT target->commandChosen(command);
}

// The tip window is made at first use and placed by the character's rectangle as it is at this
// moment. "Listening" is shown with the default linger of 0, and the results with kResultTipMs.
void VoiceControl::showTip(RuntimeCharacter *character, const QString &text, int lingerMs)
{
    if (!character || !character->isLoaded())
        return;
    if (!m_tip)
        m_tip = std::make_unique<VoiceTip>();
    m_tip->present(text, QRect(character->position(), QSize(character->Width(), character->Height())), lingerMs);
}

} // namespace horavox::agent
