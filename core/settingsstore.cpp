#include "core/settingsstore.h"

#include <QSettings>
#include <QStringList>

namespace horavox::core {

namespace {
QString dataKey(const QString &key)
{
    return kDataGroup + QLatin1Char('/') + key;
}
QString agentKey(const QString &name)
{
    return QStringLiteral("Agent/") + name;
}
} // namespace

FileSettingsStore::FileSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Horavox"),
                                             QStringLiteral("Horavox")))
{
    // Never fall back to writing the file in place.
    m_settings->setAtomicSyncRequired(true);
}

FileSettingsStore::~FileSettingsStore()
{
    m_settings->sync();
}

QString FileSettingsStore::read(const QString &key, const QString &def) const
{
    const QVariant v = m_settings->value(dataKey(key));
    if (!v.isValid())
        return def;
    // A hand-edited value with an unquoted comma reads as a list.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

bool FileSettingsStore::write(const QString &key, const QString &text)
{
    if (!m_settings->isWritable())
        return false;
    m_settings->setValue(dataKey(key), text);
    return true;
}

bool FileSettingsStore::sync()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::optional<QString> FileSettingsStore::option(const QString &name) const
{
    const QVariant v = m_settings->value(agentKey(name));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void FileSettingsStore::setOption(const QString &name, const QString &text)
{
    m_settings->setValue(agentKey(name), text);
}

void FileSettingsStore::syncOptions()
{
    m_settings->sync();
}

QString FileSettingsStore::fileName() const
{
    return m_settings->fileName();
}

} // namespace horavox::core
