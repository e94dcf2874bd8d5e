#include "character/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace horavox::character {

namespace {

QString readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A desktop entry is a few hundred bytes; anything far larger is not ours.
    const QByteArray bytes = file.read(64 * 1024);
    return QString::fromUtf8(bytes);
}

// The value of key in the [Desktop Entry] group, or a null string.
QString entryValue(const QString &text, QLatin1String key)
{
    bool inMain = false;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inMain && eq > 0 && QStringView(line).left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

// A path as a desktop entry's Exec argument: quoted, with the characters that
// are special inside quotes escaped (and each backslash doubled again for
// the string-value level).
QString execArgument(const QString &path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += QLatin1String("\\\\");
        else if (c == u'\\')
            quoted += QLatin1String("\\\\\\");
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

} // namespace

QString autostartFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/horavox.desktop");
}

bool autostartEnabled(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return false;
    const QString text = readSmall(file);
    return entryValue(text, QLatin1String("Hidden")) != QLatin1String("true")
           && entryValue(text, QLatin1String("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

QString autostartEntry(const QString &executablePath, const QString &programOnPath)
{
    const QDir bin = QFileInfo(executablePath).dir();
    QString text;
    for (const QString &candidate : {QStringLiteral(HORAVOX_APPLICATIONS_FROM_BIN "/horavox.desktop"),
                                     QStringLiteral("horavox.desktop")}) {
        text = readSmall(bin.filePath(candidate));
        if (!entryValue(text, QLatin1String("Exec")).isNull())
            break;
        text.clear();
    }
    if (text.isEmpty())
        text = readSmall(QStringLiteral(":/horavox/horavox.desktop"));

    const QString self = QFileInfo(executablePath).canonicalFilePath();
    const bool pathFindsUs = !programOnPath.isEmpty()
                             && QFileInfo(programOnPath).canonicalFilePath() == self;
    if (pathFindsUs || self.isEmpty() || self.contains(u'\n'))
        return text;
    QStringList lines = text.split(u'\n');
    bool inMain = false;
    for (QString &line : lines) {
        if (line.startsWith(u'['))
            inMain = line.trimmed() == QLatin1String("[Desktop Entry]");
        else if (inMain && line.startsWith(QLatin1String("Exec=")))
            line = QStringLiteral("Exec=") + execArgument(self);
    }
    return lines.join(u'\n');
}

QString setAutostart(const QString &file, bool enable, const QString &entry)
{
    if (!enable) {
        if (QFileInfo(file).exists() || QFileInfo(file).isSymLink()) {
            QFile existing(file);
            if (!existing.remove())
                return QStringLiteral("Cannot remove %1: %2").arg(file, existing.errorString());
        }
        return {};
    }
    if (entry.isEmpty())
        return QStringLiteral("No desktop entry of Horavox was found to copy.");
    if (!QDir().mkpath(QFileInfo(file).path()))
        return QStringLiteral("Cannot create the folder %1.").arg(QFileInfo(file).path());
    // QSaveFile would write through a link to its target: a link in the
    // entry's place goes first, then the entry is written beside and renamed in.
    if (QFileInfo(file).isSymLink() && !QFile::remove(file))
        return QStringLiteral("Cannot replace the link %1.").arg(file);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(entry.toUtf8()) < 0 || !out.commit())
        return QStringLiteral("Cannot write %1: %2").arg(file, out.errorString());
    return {};
}

} // namespace horavox::character
