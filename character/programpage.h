// The program's own page of the options window ("Horavox"): settings of the
// clock rather than of the character runtime. One row per setting; add new
// rows to form().
#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace horavox::core {
class SettingsStore;
}

namespace horavox::character {

// The login account's full name: the real-name field of its passwd entry
// (the part before the first comma, "&" standing for the login name), else
// the login name itself.
QString nameFromPasswd(const QString &gecos, const QString &login);
QString accountFullName();

class ProgramPage : public QWidget
{
    Q_OBJECT
public:
    // offeredName fills the name field while no name is stored; nothing is
    // stored until the user confirms it.
    ProgramPage(core::SettingsStore &settings, const QString &offeredName,
                QWidget *parent = nullptr);

    QFormLayout *form() const { return m_form; }

    // Stores the name in the field, as the confirm button does.
    void confirmName();

private:
    void showNameState();

    core::SettingsStore &m_settings;
    QFormLayout *m_form;
    QLineEdit *m_name;
    QPushButton *m_confirm;
    QLabel *m_nameState;
};

} // namespace horavox::character
