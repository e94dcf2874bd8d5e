// The runtime's own options, kept in the program's settings under "Agent".
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace horavox::agent {

// Where the runtime keeps its options: named text values in the program's
// settings store, which the program hands in through Runtime::Options.
class OptionStore
{
public:
    virtual ~OptionStore() = default;
    // nullopt when nothing is stored under name.
    virtual std::optional<QString> option(const QString &name) const = 0;
    virtual void setOption(const QString &name, const QString &text) = 0;
    // Makes the options set so far durable.
    virtual void syncOptions() = 0;
};

struct AgentSettings
{
    bool speechOutput = true;   // speak aloud (the balloon runs either way)
    int volume = 100;           // 0..100; at 100 speech is as loud as espeak-ng renders it
    int speechRate = 100;       // percent of each voice's own rate, 50..200
    bool wordBalloon = true;
    bool soundEffects = true;
    bool voiceInput = false;                        // listen for voice commands
    QString listeningKey = QStringLiteral("Scroll Lock");   // held to make a character listen

    bool operator==(const AgentSettings &) const = default;

    static AgentSettings load(const OptionStore &store);
    void save(OptionStore &store) const;
    AgentSettings clamped() const;
};

// The live options of one runtime, shared by its characters and its options
// window; every change is stored and announced at once.
class SettingsHolder : public QObject
{
    Q_OBJECT
public:
    // store: where the options are read from and written to at each change;
    // without one they last as long as the holder.
    explicit SettingsHolder(OptionStore *store, QObject *parent = nullptr);

    const AgentSettings &get() const { return m_settings; }
    void set(const AgentSettings &settings);

Q_SIGNALS:
    void changed(const horavox::agent::AgentSettings &settings);

private:
    AgentSettings m_settings;
    OptionStore *m_store;
};

} // namespace horavox::agent
