// frm_alarm: the alarm-time dialog. Modeless, destroyed when it closes; every
// opening starts from "00" and "00".
#pragma once

#include "alarm/services.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace horavox::alarm {

class AlarmDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AlarmDialog(AlarmState &state, QWidget *parent = nullptr);

    QLineEdit *txt_hour() const { return m_hour; }
    QLineEdit *txt_min() const { return m_min; }
    QPushButton *com_save() const { return m_save; }

    // Sets the alarm from the boxes when they hold a valid time; closes in
    // any case, so a rejected entry leaves the alarm as it was.
    void com_save_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AlarmState &m_state;
    QLineEdit *m_hour = nullptr;
    QLineEdit *m_min = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace horavox::alarm
