// Dialogs that answer from queues and record what was asked.
#pragma once

#include "core/dialogs.h"

#include <QList>
#include <QStringList>

namespace horavox::test {

// Each call is recorded before its answer is taken, and each kind of answer has its own queue, so
// a question never uses up a colour or a file.
class ScriptedDialogs final : public core::Dialogs
{
public:
    struct Shown
    {
        QString kind; // "message", "question", "colour", "file"
        QString title;
        QString text; // the message, or the initial colour / start folder
    };

    void message(QWidget *, const QString &title, const QString &text) override
    {
        shown.append({QStringLiteral("message"), title, text});
    }
    bool question(QWidget *, const QString &title, const QString &text) override
    {
        shown.append({QStringLiteral("question"), title, text});
        // takeFirst() needs a non-empty list. With answers {true, false}, a third question gets
        // false.
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    std::optional<QColor> chooseColour(QWidget *, const QColor &initial) override
    {
        // name() gives "#rrggbb", so red is recorded as "#ff0000" and alpha is left out.
        shown.append({QStringLiteral("colour"), {}, initial.name()});
        // A queued nullopt gives the same result as an empty queue.
        return colours.isEmpty() ? std::nullopt : colours.takeFirst();
    }
    QString openCharacterFile(QWidget *, const QString &startDir) override
    {
        shown.append({QStringLiteral("file"), {}, startDir});
        return files.isEmpty() ? QString() : files.takeFirst();
    }

    QList<bool> answers;
    QList<std::optional<QColor>> colours;
    QStringList files;
    QList<Shown> shown;
};

} // namespace horavox::test
