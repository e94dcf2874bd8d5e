// The per-user store of named text values (application "Horavox", group "Data").
#pragma once

#include "agent/agentsettings.h"
#include "core/settingskeys.h"

#include <QString>

#include <QList>

#include <memory>
#include <optional>
#include <utility>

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
    // After a failed sync: which file and why ("<file>: <reason>").
    virtual QString syncError() const { return {}; }

    // A key of the table, read with the table's default.
    QString value(Key key) const { return read(keyName(key), keyDefault(key)); }
    bool setValue(Key key, const QString &text) { return write(keyName(key), text); }
};

// An INI text: [groups] of key=value lines, in the order first met. A value
// is read as written (spaces at either end aside): commas, quotes inside and
// equals signs included; one in double quotes may hold escapes. Comments and
// blank lines are not kept.
class IniDocument
{
public:
    static IniDocument parse(const QByteArray &bytes);
    QByteArray text() const;
    std::optional<QString> value(const QString &group, const QString &key) const;
    void set(const QString &group, const QString &key, const QString &value);

private:
    struct Group
    {
        QString name;
        QList<std::pair<QString, QString>> entries;
    };
    QList<Group> m_groups;
};

// The real store: $XDG_CONFIG_HOME/Horavox/Horavox.conf, an INI file, group [Data];
// the character runtime's options are in group [Agent] of the same file.
// The file is read only when it is a regular file of at most 1 MiB, and
// replaced as a whole on sync (a new file renamed over it, never written
// through a link), so a crash or a full disk never leaves half a file behind.
// What goes wrong is said on standard error.
class FileSettingsStore final : public SettingsStore, public agent::OptionStore
{
public:
    // path: the file; empty for the usual place.
    explicit FileSettingsStore(QString path = {});
    ~FileSettingsStore() override;

    QString read(const QString &key, const QString &def = {}) const override;
    bool write(const QString &key, const QString &text) override;
    bool sync() override;

    std::optional<QString> option(const QString &name) const override;
    void setOption(const QString &name, const QString &text) override;
    void syncOptions() override;

    QString syncError() const override { return m_error; }

    QString fileName() const;

private:
    QString m_path;
    IniDocument m_doc;
    QString m_loadError;    // why the file was not read; it is then never written
    QString m_error;
    bool m_dirty = false;
};

} // namespace horavox::core
