// The per-user store of named text values (application "Horavox", group "Data").
#pragma once

#include "agent/agentsettings.h"
#include "core/settingskeys.h"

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

    // A key of the table, read with the table's default.
    QString value(Key key) const { return read(keyName(key), keyDefault(key)); }
    bool setValue(Key key, const QString &text) { return write(keyName(key), text); }
};

// The real store: $XDG_CONFIG_HOME/Horavox/Horavox.conf, an INI file, group [Data];
// the character runtime's options are in group [Agent] of the same file.
// The file is replaced as a whole on sync (written to a temporary file and
// renamed), so a crash or a full disk never leaves half a file behind.
class FileSettingsStore final : public SettingsStore, public agent::OptionStore
{
public:
    FileSettingsStore();
    ~FileSettingsStore() override;

    QString read(const QString &key, const QString &def = {}) const override;
    bool write(const QString &key, const QString &text) override;
    bool sync() override;

    std::optional<QString> option(const QString &name) const override;
    void setOption(const QString &name, const QString &text) override;
    void syncOptions() override;

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace horavox::core
