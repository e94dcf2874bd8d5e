// The modal dialogs the program opens, behind an interface so that tests can
// script the user's answers.
#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace horavox::core {

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // A message box with only an OK button; returns when it is closed.
    virtual void message(QWidget *parent, const QString &title, const QString &text) = 0;
    // A message box with Yes and No; true for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // The colour dialog; nullopt when cancelled.
    virtual std::optional<QColor> chooseColour(QWidget *parent, const QColor &initial) = 0;
    // The file-open dialog for character files; empty when cancelled.
    virtual QString openCharacterFile(QWidget *parent, const QString &startDir) = 0;
};

class QtDialogs final : public Dialogs
{
public:
    void message(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QColor> chooseColour(QWidget *parent, const QColor &initial) override;
    QString openCharacterFile(QWidget *parent, const QString &startDir) override;
};

} // namespace horavox::core
