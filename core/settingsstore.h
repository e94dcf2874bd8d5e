// The per-user store of named text values (application "Horavox", group "Data").
#pragma once

#include <QMap>
#include <QString>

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

} // namespace horavox::core
