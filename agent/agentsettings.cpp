/*
 * Converts the options between typed values and named texts in a store, and holds the live copy
 * that others listen to. Values are brought into range both when loaded and when set, so listeners
 * and the store receive only adjusted ones. A change is kept, written, made durable and then
 * announced, in that order.
 */
#include "agent/agentsettings.h"

#include "agent/voicekey.h"

#include <QVariant>

#include <algorithm>

namespace horavox::agent {

namespace {
// The stored names of the options.
const QString kSpeechOutput = QStringLiteral("SpeechOutput");
const QString kVolume = QStringLiteral("Volume");
const QString kSpeechRate = QStringLiteral("SpeechRate");
const QString kWordBalloon = QStringLiteral("WordBalloon");
const QString kSoundEffects = QStringLiteral("SoundEffects");
const QString kVoiceInput = QStringLiteral("VoiceInput");
const QString kListeningKey = QStringLiteral("ListeningKey");

// Read as the settings file has always held them: "true"/"false" and decimal numbers.
bool readBool(const OptionStore &store, const QString &name, bool def)
{
    const auto text = store.option(name);
    // The default applies only when nothing is stored. As QVariant reads text, an empty one, "0"
    // and "false" in any case are false, and everything else is true.
    return text ? QVariant(*text).toBool() : def;
}
int readInt(const OptionStore &store, const QString &name, int def)
{
    const auto text = store.option(name);
    // Text that is not a whole number reads as 0, not as def; clamped() then raises a speech rate
    // of 0 to 50.
    return text ? QVariant(*text).toInt() : def;
}
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

AgentSettings AgentSettings::clamped() const
{
    AgentSettings s = *this;
    s.volume = std::clamp(s.volume, 0, 100);
    s.speechRate = std::clamp(s.speechRate, 50, 200);
    // The full qualification is needed, because the plain name would mean the member here. The
    // stored name is replaced by that of the key the lookup returns.
    s.listeningKey = horavox::agent::listeningKey(s.listeningKey).name;
    return s;
}

AgentSettings AgentSettings::load(const OptionStore &store)
{
    // The defaults come from the member initialisers, so they are written down in one place.
    const AgentSettings defaults;
    AgentSettings s;
    s.speechOutput = readBool(store, kSpeechOutput, defaults.speechOutput);
    s.volume = readInt(store, kVolume, defaults.volume);
    s.speechRate = readInt(store, kSpeechRate, defaults.speechRate);
    s.wordBalloon = readBool(store, kWordBalloon, defaults.wordBalloon);
    s.soundEffects = readBool(store, kSoundEffects, defaults.soundEffects);
    s.voiceInput = readBool(store, kVoiceInput, defaults.voiceInput);
    s.listeningKey = store.option(kListeningKey).value_or(defaults.listeningKey);
    return s.clamped();
}

void AgentSettings::save(OptionStore &store) const
{
    // Writes the values as they stand, neither clamped nor synced; set() does both around this
    // call.
    store.setOption(kSpeechOutput, boolText(speechOutput));
    store.setOption(kVolume, QString::number(volume));
    store.setOption(kSpeechRate, QString::number(speechRate));
    store.setOption(kWordBalloon, boolText(wordBalloon));
    store.setOption(kSoundEffects, boolText(soundEffects));
    store.setOption(kVoiceInput, boolText(voiceInput));
    store.setOption(kListeningKey, listeningKey);
}

SettingsHolder::SettingsHolder(OptionStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    // Without a store the defaults stay. The store is not owned and must outlive the holder, which
    // writes to it on later changes.
    if (m_store)
        m_settings = AgentSettings::load(*m_store);
}

void SettingsHolder::set(const AgentSettings &settings)
{
    // Compared after clamping: at volume 100, a request for 150 is no change, so nothing is
    // written or announced. This also stops a listener that sets the same values again from
    // looping.
    const AgentSettings s = settings.clamped();
    if (s == m_settings)
        return;
    m_settings = s;
    if (m_store) {
        m_settings.save(*m_store);
        m_store->syncOptions();
    }
    Q_EMIT changed(m_settings);
}

} // namespace horavox::agent
