// Choosing a character file: which name it gets, where it is read from and
// whether it must be copied so that its bare name finds it at the next start.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace horavox::character {

// The chosen file's name without its last four characters (".acs"); previous
// when the name is too short to cut.
QString characterNameFor(const QString &fileName, const QString &previous);

// name + ".acs" in the browsed folder, else in the character folders (letter
// case ignored). Empty when neither has it.
QString locateCharacterFile(const QString &name, const QString &browsedDir,
                            const QStringList &searchDirs);

struct CopyPlan
{
    QString target;          // where the copy goes
    bool replacesOther = false;  // a different file is there now
};

// Empty when looking up name + ".acs" in searchDirs already finds file;
// otherwise where in userDir the copy goes.
std::optional<CopyPlan> planCopy(const QString &file, const QString &name,
                                 const QStringList &searchDirs, const QString &userDir);

// Copies atomically (the target is either the old or the whole new file).
bool copyCharacterFile(const QString &from, const QString &to, QString *error);

} // namespace horavox::character
