#include "agent/agentsettings.h"

#include <QSettings>

#include <algorithm>

namespace horavox::agent {

namespace {
const QString kGroup = QStringLiteral("Agent");
} // namespace

AgentSettings AgentSettings::clamped() const
{
    AgentSettings s = *this;
    s.volume = std::clamp(s.volume, 0, 100);
    s.speechRate = std::clamp(s.speechRate, 50, 200);
    return s;
}

AgentSettings AgentSettings::load(QSettings &settings)
{
    const AgentSettings defaults;
    AgentSettings s;
    settings.beginGroup(kGroup);
    s.speechOutput = settings.value(QStringLiteral("SpeechOutput"), defaults.speechOutput).toBool();
    s.volume = settings.value(QStringLiteral("Volume"), defaults.volume).toInt();
    s.speechRate = settings.value(QStringLiteral("SpeechRate"), defaults.speechRate).toInt();
    s.wordBalloon = settings.value(QStringLiteral("WordBalloon"), defaults.wordBalloon).toBool();
    s.soundEffects = settings.value(QStringLiteral("SoundEffects"), defaults.soundEffects).toBool();
    settings.endGroup();
    return s.clamped();
}

void AgentSettings::save(QSettings &settings) const
{
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("SpeechOutput"), speechOutput);
    settings.setValue(QStringLiteral("Volume"), volume);
    settings.setValue(QStringLiteral("SpeechRate"), speechRate);
    settings.setValue(QStringLiteral("WordBalloon"), wordBalloon);
    settings.setValue(QStringLiteral("SoundEffects"), soundEffects);
    settings.endGroup();
}

SettingsHolder::SettingsHolder(bool persist, QObject *parent) : QObject(parent), m_persist(persist)
{
    if (m_persist) {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Horavox"),
                        QStringLiteral("Horavox"));
        m_settings = AgentSettings::load(store);
    }
}

void SettingsHolder::set(const AgentSettings &settings)
{
    const AgentSettings s = settings.clamped();
    if (s == m_settings)
        return;
    m_settings = s;
    if (m_persist) {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Horavox"),
                        QStringLiteral("Horavox"));
        m_settings.save(store);
    }
    Q_EMIT changed(m_settings);
}

} // namespace horavox::agent
