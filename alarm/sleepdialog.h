// frm_sleep: the silence-times dialog. Modeless, destroyed when it closes;
// both boxes start empty at every opening.
#pragma once

#include "alarm/services.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace horavox::alarm {

class SleepDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SleepDialog(AlarmState &state, QWidget *parent = nullptr);

    QLineEdit *txt_hrfrom() const { return m_from; }
    QLineEdit *txt_hrto() const { return m_to; }
    QPushButton *com_set() const { return m_set; }
    QPushButton *com_reset() const { return m_reset; }

    // Stores the quiet hours and closes; a rejected entry leaves the dialog
    // open with the boxes as typed.
    void com_set_Click();
    // Clears the quiet hours and closes.
    void com_reset_Click();

private:
    AlarmState &m_state;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QPushButton *m_set = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace horavox::alarm
