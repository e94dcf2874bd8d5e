// The modal windows the character host opens, behind an interface so tests can
// answer them.
#pragma once

#include <QString>

class QWidget;

namespace horavox::character {

class HostDialogs
{
public:
    virtual ~HostDialogs() = default;
    // The file-open dialog for character files, starting in startDir; empty when cancelled.
    virtual QString openCharacterFile(const QString &startDir) = 0;
    // A message box titled "Horavox" with only an OK button.
    virtual void message(const QString &text) = 0;
    // A message box titled "Horavox" with Yes and No; true for Yes.
    virtual bool question(const QString &text) = 0;
};

// The real dialogs, parented to the clock window.
class QtHostDialogs final : public HostDialogs
{
public:
    explicit QtHostDialogs(QWidget *parent) : m_parent(parent) {}
    QString openCharacterFile(const QString &startDir) override;
    void message(const QString &text) override;
    bool question(const QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace horavox::character
