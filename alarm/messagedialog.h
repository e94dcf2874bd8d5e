// frm_alrmchange: the alarm-message dialog. Modeless, destroyed when it
// closes; the box starts empty at every opening.
#pragma once

#include "alarm/services.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace horavox::alarm {

class MessageDialog : public QDialog
{
    Q_OBJECT
public:
    MessageDialog(AlarmState &state, Speaker &speaker, QWidget *parent = nullptr);

    QPlainTextEdit *txt_alrmmessage() const { return m_message; }
    QPushButton *com_save() const { return m_save; }
    QPushButton *com_test() const { return m_test; }

    // Stores the typed message and closes; with an empty box nothing happens.
    void com_save_Click();
    // Speaks the typed message once; nothing is stored, the dialog stays.
    void com_test_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString typed() const;

    AlarmState &m_state;
    Speaker &m_speaker;
    QPlainTextEdit *m_message = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_test = nullptr;
};

} // namespace horavox::alarm
