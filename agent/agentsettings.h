// The runtime's own options, kept in the program's settings under "Agent".
#pragma once

#include <QObject>

class QSettings;

namespace horavox::agent {

struct AgentSettings
{
    bool speechOutput = true;   // speak aloud (the balloon runs either way)
    int volume = 80;            // 0..100
    int speechRate = 100;       // percent of each voice's own rate, 50..200
    bool wordBalloon = true;
    bool soundEffects = true;

    bool operator==(const AgentSettings &) const = default;

    static AgentSettings load(QSettings &settings);
    void save(QSettings &settings) const;
    AgentSettings clamped() const;
};

// The live options of one runtime, shared by its characters and its options
// window; every change is stored and announced at once.
class SettingsHolder : public QObject
{
    Q_OBJECT
public:
    // persist: read and write QSettings("Horavox", "Horavox"), group "Agent".
    explicit SettingsHolder(bool persist, QObject *parent = nullptr);

    const AgentSettings &get() const { return m_settings; }
    void set(const AgentSettings &settings);

Q_SIGNALS:
    void changed(const horavox::agent::AgentSettings &settings);

private:
    AgentSettings m_settings;
    bool m_persist;
};

} // namespace horavox::agent
