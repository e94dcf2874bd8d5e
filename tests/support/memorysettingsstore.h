// A settings store that keeps its values in memory.
#pragma once

#include "core/settingsstore.h"

#include <QMap>

namespace horavox::test {

class MemorySettingsStore final : public core::SettingsStore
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

} // namespace horavox::test
