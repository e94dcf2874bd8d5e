// The per-user store of named text values (application "Horavox", group "Data").
#pragma once

#include <QMap>
#include <QString>

#include <memory>

class QSettings;

namespace horavox::core {

class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    // The stored text, or def when the key is missing. An empty stored value reads as "".
    virtual QString read(const QString &key, const QString &def = {}) const = 0;
    // Returns false when the value could not be written.
    virtual bool write(const QString &key, const QString &text) = 0;
    // Makes the writes so far durable (atomically); false when that failed.
    virtual bool sync() { return true; }
};

// The real store: $XDG_CONFIG_HOME/Horavox/Horavox.conf, an INI file, group [Data].
// The file is replaced as a whole on sync (written to a temporary file and
// renamed), so a crash or a full disk never leaves half a file behind.
class FileSettingsStore final : public SettingsStore
{
public:
    FileSettingsStore();
    ~FileSettingsStore() override;

    QString read(const QString &key, const QString &def = {}) const override;
    bool write(const QString &key, const QString &text) override;
    bool sync() override;

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

// For tests: values in memory.
class MemorySettingsStore final : public SettingsStore
{
public:
    QString read(const QString &key, const QString &def = {}) const override
    {
        return values.contains(key) ? values.value(key) : def;
    }
    bool write(const QString &key, const QString &text) override
    {
        values.insert(key, text);
        return true;
    }
    QMap<QString, QString> values;
};

// Names of the stored keys and their defaults.
namespace keys {
inline QString Announce() { return QStringLiteral("Announce"); }
inline QString FormX() { return QStringLiteral("FormX"); }
inline QString FormY() { return QStringLiteral("FormY"); }
inline QString ForeColour() { return QStringLiteral("ForeColour"); }
inline QString BackColour() { return QStringLiteral("BackColour"); }
inline QString charhide() { return QStringLiteral("charhide"); }
inline QString AlarmTime() { return QStringLiteral("AlarmTime"); }
inline QString AlarmMessage() { return QStringLiteral("AlarmMessage"); }
inline QString QuietTime() { return QStringLiteral("QuietTime"); }
inline QString LastCharacter() { return QStringLiteral("LastCharacter"); }
inline QString UserName() { return QStringLiteral("UserName"); }
inline QString StartupMessage() { return QStringLiteral("StartupMessage"); }
} // namespace keys

namespace defaults {
inline QString Announce() { return QStringLiteral("15"); }
inline QString AlarmTime() { return QStringLiteral("Alarm not set"); }
inline QString AlarmMessage()
{
    return QStringLiteral("Alarm message = Wakeup, your alarm is going off, wake up now!");
}
inline QString QuietTime() { return QStringLiteral("Sleep time not set"); }
// What an empty quiet-hours caption is stored as at exit.
inline QString QuietTimeWhenEmpty() { return QStringLiteral("Sleep time 23 to 07"); }
inline QString LastCharacter() { return QStringLiteral("Merlin"); }
inline QString UserName() { return QStringLiteral("Nobody"); }
inline QString StartupMessage() { return QStringLiteral("Welcome to Horavox"); }
inline QString charhide() { return QStringLiteral("False"); }
} // namespace defaults

} // namespace horavox::core
