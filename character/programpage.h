// The program's own page of the options window ("Horavox"): settings of the
// clock rather than of the character runtime. One row per setting; add new
// rows to form().
#pragma once

#include <QWidget>

class QCheckBox;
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
    // Where "Start Horavox when I log in" keeps its entry, and what it writes.
    struct Autostart
    {
        QString file;
        QString entry;
    };
    // The user's autostart folder and this program's desktop entry.
    static Autostart sessionAutostart();

    // offeredName fills the name field while no name is stored; nothing is
    // stored until the user confirms it.
    ProgramPage(core::SettingsStore &settings, const QString &offeredName,
                QWidget *parent = nullptr);
    ProgramPage(core::SettingsStore &settings, const QString &offeredName, Autostart autostart,
                QWidget *parent = nullptr);

    QFormLayout *form() const { return m_form; }

    // Stores the name in the field, as the confirm button does.
    void confirmName();

private:
    void showNameState();
    void setStartAtLogin(bool enable);

    core::SettingsStore &m_settings;
    QFormLayout *m_form;
    QLineEdit *m_name;
    QPushButton *m_confirm;
    QLabel *m_nameState;
    Autostart m_autostart;
    QCheckBox *m_startAtLogin;
    QLabel *m_autostartState;
};

} // namespace horavox::character
