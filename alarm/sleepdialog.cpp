/*
 * Builds the dialog for the quiet hours and stores them as one caption in the shared state.
 * Setting runs both boxes through sleepCaption, which checks and formats them as a pair; resetting
 * ignores the boxes and writes the "not set" caption. Either one closes, and so destroys, the
 * dialog once the caption is stored, while a refused pair changes nothing.
 */
#include "alarm/sleepdialog.h"

#include "alarm/captions.h"
#include "alarm/dialogwindow.h"
#include "core/fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace horavox::alarm {

namespace {
QLineEdit *hourBox(const QString &name, const QString &tip, const QString &accessibleName,
                   QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    // Typed or pasted text is cut to two characters, the limit sleepCaption also checks.
    box->setMaxLength(kBoxLength);
    box->setToolTip(tip);
    box->setAccessibleName(accessibleName);
    // The tip is repeated here so that assistive tools can offer it without a mouse pointer.
    box->setAccessibleDescription(tip);
    box->setAlignment(Qt::AlignCenter);
    // Measured in the font inherited from the parent: four digits' width plus 16 pixels, for at
    // most two characters.
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);
    return box;
}

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(text);
    return b;
}
} // namespace

SleepDialog::SleepDialog(AlarmState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    makeDialogWindow(this, QStringLiteral("frm_sleep"), QStringLiteral("Sleep Time Settings"));
    // Comes before the boxes are made, because hourBox measures this font for their width.
    setFont(core::sansFont(8.25));

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);

    auto *heading = new QLabel(
        QStringLiteral("SLEEP TIME SETTINGS, ENTER THE HOUR FROM AND HOUR TO, WHEN YOU WANT TO "
                       "CHARACTER TO STAY QUIET !"),
        frame);
    heading->setObjectName(QStringLiteral("Label1"));
    heading->setFont(core::sansFont(9.75));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    heading->setAccessibleName(heading->text());

    auto *rule = new QFrame(frame);
    rule->setObjectName(QStringLiteral("Line1"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setAccessibleName(QStringLiteral("Separator"));

    m_from = hourBox(QStringLiteral("txt_hrfrom"), QStringLiteral("Enter the hour from in here"),
                     QStringLiteral("Quiet from hour"), frame);
    auto *to = new QLabel(QStringLiteral("to"), frame);
    to->setObjectName(QStringLiteral("Label2"));
    to->setFont(core::sansFont(12));
    to->setAlignment(Qt::AlignCenter);
    to->setAccessibleName(to->text());
    m_to = hourBox(QStringLiteral("txt_hrto"), QStringLiteral("Enter the hour to in here"),
                   QStringLiteral("Quiet to hour"), frame);
    // Neither label has a shortcut letter; the buddy link ties each one to its box for assistive
    // tools.
    heading->setBuddy(m_from);
    to->setBuddy(m_to);

    m_set = button(QStringLiteral("com_set"), QStringLiteral("CLICK TO SET"), frame);
    // Enter in either box presses this button, so no event filter is needed here. With the focus
    // on the reset button, Enter presses that one instead.
    m_set->setDefault(true);
    m_reset = button(QStringLiteral("com_reset"), QStringLiteral("RESET TIMES"), frame);

    // Made without a parent; column takes ownership when the row is added to it.
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_from);
    row->addWidget(to);
    row->addWidget(m_to);
    row->addWidget(m_set);
    row->addWidget(m_reset);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 8, 10, 10);
    column->addWidget(heading);
    column->addWidget(rule);
    column->addLayout(row);
    // The heading wraps at the width of the row below it.
    heading->setFixedWidth(row->sizeHint().width());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(frame);
    // Keeps the dialog at the size its contents ask for, so the user cannot resize it and larger
    // fonts still fit.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_set);
    setTabOrder(m_set, m_reset);
    m_from->setFocus(Qt::OtherFocusReason);

    connect(m_set, &QPushButton::clicked, this, &SleepDialog::com_set_Click);
    connect(m_reset, &QPushButton::clicked, this, &SleepDialog::com_reset_Click);
}

void SleepDialog::com_set_Click()
{
    // "22" and "7" give "Sleep time 22 to 07", a span across midnight, as the hours need not
    // ascend. "22" and ".5" give "Sleep time 22 to 01", since halves round up. "7" and "07" are
    // the same hour and are refused.
    const auto caption = sleepCaption(m_from->text(), m_to->text());
    if (!caption)
        return;
    m_state.setSilenceCaption(*caption);
    close();
}

void SleepDialog::com_reset_Click()
{
    // Overwrites the stored hours whatever the boxes hold, even an entry that setting would
    // refuse.
    m_state.setSilenceCaption(sleepTimeNotSet());
    close();
}

} // namespace horavox::alarm
