/*
 * Builds a small window with an hour box, a minute box and a button, and hands the entered time to
 * the alarm state. The constructor lays out the widgets and makes the dialog the event filter of
 * both boxes, so that eventFilter() can select their text on focus. Pressing the button runs
 * com_save_Click(), which has alarmCaption() turn the two texts into a caption and passes that to
 * m_state.
 */
#include "alarm/alarmdialog.h"

#include "alarm/captions.h"
#include "alarm/dialogwindow.h"
#include "core/fonts.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace horavox::alarm {

namespace {
QLineEdit *timeBox(const QString &name, const QString &accessibleName, QWidget *parent)
{
    auto *box = new QLineEdit(QStringLiteral("00"), parent);
    box->setObjectName(name);
    box->setMaxLength(kBoxLength);
    box->setFont(core::sansFont(12, true));
    box->setAlignment(Qt::AlignCenter);
    box->setAccessibleName(accessibleName);
    // Room for two digits and the frame, no more.
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 16);
    return box;
}

// The visible text doubles as the accessible name, so a later setText() would have to change both.
QLabel *label(const QString &name, const QString &text, const QFont &font, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setAccessibleName(text);
    return l;
}
} // namespace

AlarmDialog::AlarmDialog(AlarmState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    makeDialogWindow(this, QStringLiteral("frm_alarm"), QStringLiteral("Alarm settings"));

    // Starts from the current palette and changes two roles only, so text and selection colours
    // stay as they were; the child widgets inherit the grey.
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    grey.setColor(QPalette::Button, QColor(192, 192, 192));
    setPalette(grey);
    setAutoFillBackground(true);

    auto *frame = new QGroupBox(QStringLiteral("Alarm settings"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setAccessibleName(frame->title());

    QLabel *heading = label(QStringLiteral("lab_seperate"),
                            QStringLiteral("Enter new alarm time, then press 'Set Alarm'"),
                            core::sansFont(13.5, true), frame);
    heading->setAlignment(Qt::AlignCenter);
    QLabel *hourLabel =
        label(QStringLiteral("Label2"), QStringLiteral("Hour"), core::sansFont(12, true), frame);
    QLabel *minLabel =
        label(QStringLiteral("Label1"), QStringLiteral("Mins"), core::sansFont(12, true), frame);

    m_hour = timeBox(QStringLiteral("txt_hour"), QStringLiteral("Alarm hour"), frame);
    m_min = timeBox(QStringLiteral("txt_min"), QStringLiteral("Alarm minutes"), frame);
    hourLabel->setBuddy(m_hour);
    minLabel->setBuddy(m_min);
    hourLabel->setAlignment(Qt::AlignCenter);
    minLabel->setAlignment(Qt::AlignCenter);

    m_save = new QPushButton(QStringLiteral("Set Alarm"), frame);
    m_save->setObjectName(QStringLiteral("com_save"));
    m_save->setFont(core::sansFont(12));
    m_save->setAccessibleName(m_save->text());
    // As the default button it is also pressed by Enter in either box.
    m_save->setDefault(true);

    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(15, 12, 15, 15);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(6);
    // Four columns: the boxes and their labels sit in 1 and 2, while the empty columns 0 and 3
    // take the spare width equally and so keep the pair centred under the heading. Rows 1 and 4
    // hold nothing and only add space.
    grid->addWidget(heading, 0, 0, 1, 4);
    grid->setRowMinimumHeight(1, 8);
    grid->addWidget(hourLabel, 2, 1, Qt::AlignHCenter);
    grid->addWidget(minLabel, 2, 2, Qt::AlignHCenter);
    grid->addWidget(m_hour, 3, 1, Qt::AlignHCenter);
    grid->addWidget(m_min, 3, 2, Qt::AlignHCenter);
    grid->setRowMinimumHeight(4, 8);
    grid->addWidget(m_save, 5, 1, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(3, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(frame);
    // Keeps the dialog at the size its layout asks for, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(m_hour, m_min);
    setTabOrder(m_min, m_save);
    m_hour->setFocus(Qt::OtherFocusReason);
    m_hour->selectAll();

    // Either box selects its whole text when it gets the focus, so typing replaces it.
    m_hour->installEventFilter(this);
    m_min->installEventFilter(this);
    connect(m_save, &QPushButton::clicked, this, &AlarmDialog::com_save_Click);
}

bool AlarmDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_hour || watched == m_min)) {
        auto *box = static_cast<QLineEdit *>(watched);
        box->selectAll();
        // A click that gave the focus would place the cursor after this and
        // drop the selection: select again once it has.
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    }
    // The event goes on to the box, which still needs it to show its cursor; the filter only adds
    // the selection.
    return QDialog::eventFilter(watched, event);
}

// When alarmCaption() gives no caption for the two texts, the alarm state is left as it was. The
// dialog closes either way and shows no message.
void AlarmDialog::com_save_Click()
{
    if (const auto caption = alarmCaption(m_hour->text(), m_min->text()))
        m_state.setAlarmCaption(*caption);
    close();
}

} // namespace horavox::alarm
