#include "choice.h"

#include "agent/characterfile.h"
#include "core/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace horavox::character {

namespace {
QString fileNameFor(const QString &name)
{
    return name + QStringLiteral(".acs");
}

QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (fa.size() != fb.size())
        return false;
    return fa.readAll() == fb.readAll();
}
} // namespace

QString characterNameFor(const QString &fileName, const QString &previous)
{
    if (fileName.size() < 4)
        return previous;
    return fileName.chopped(4);
}

QString locateCharacterFile(const QString &name, const QString &browsedDir,
                            const QStringList &searchDirs)
{
    if (name.isEmpty())
        return {};
    const QString file = fileNameFor(name);
    if (!browsedDir.isEmpty()) {
        const QString inBrowsed = agent::findCharacterFile(file, {browsedDir});
        if (!inBrowsed.isEmpty())
            return inBrowsed;
    }
    return agent::findCharacterFile(file, searchDirs);
}

std::optional<CopyPlan> planCopy(const QString &file, const QString &name,
                                 const QStringList &searchDirs, const QString &userDir)
{
    const QString bare = fileNameFor(name);
    const QString found = agent::findCharacterFile(bare, searchDirs);
    if (!found.isEmpty() && canonical(found) == canonical(file))
        return std::nullopt;
    // Write over a file of the same name in any letter case, so one remains.
    const QString existing = agent::findCharacterFile(bare, {userDir});
    if (existing.isEmpty())
        return CopyPlan{QDir(userDir).filePath(bare), false};
    if (canonical(existing) == canonical(file))
        return std::nullopt;
    return CopyPlan{existing, !sameContents(existing, file)};
}

bool copyCharacterFile(const QString &from, const QString &to, QString *error)
{
    // Read no more than a character file may hold, and only a regular file.
    const auto bytes = core::readRegularFile(from, agent::kMaxCharacterFileBytes, error);
    if (!bytes) {
        if (error->isEmpty())
            *error = QStringLiteral("no such file");
        return false;
    }
    // Never through a link: the copy replaces the name in the folder, or is refused.
    return core::replaceFile(to, *bytes, error);
}

} // namespace horavox::character
