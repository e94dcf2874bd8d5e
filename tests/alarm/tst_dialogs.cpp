// The three dialogs as the user drives them from the menu: keys, focus,
// buttons, the close box and a second menu click.
#include "alarm/alarmdialog.h"
#include "alarm/alarmmenu.h"
#include "alarm/messagedialog.h"
#include "alarm/sleepdialog.h"
#include "tests/support/alarmdoubles.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace horavox;
using namespace horavox::alarm;
using namespace Qt::StringLiterals;

namespace {

// Everything one test needs, built fresh so that no test sees what another left behind. The menu
// works on the doubles held here, so a test sets up state before a click and reads state and
// speech after it.
struct Fixture
{
    Fixture() : menu(state, speech, speech, &owner) {}

    test::MemoryAlarmState state;
    test::RecordingSpeech speech;
    QWidget owner;
    // Declared last because its constructor takes references to the members above. Members are
    // destroyed in reverse, so the menu goes first, then the owner with any dialog still open as
    // its child, and the doubles outlive both.
    AlarmMenu menu;
};

// Waits until the dialog is active, so keys go where the user's would.
bool active(QDialog *d)
{
    // A null dialog gives false instead of a crash, so a menu click that opened nothing fails at
    // the caller's QVERIFY. The wait ends with false if the window doesn't become active in time.
    return d && QTest::qWaitForWindowActive(d);
}

// Lets the deferred delete of a closed dialog run.
void settle()
{
    // processEvents() doesn't deliver DeferredDelete events when no event loop is running, as in
    // these tests, so they are sent by type first. Without this a closed dialog would still exist
    // and every QVERIFY(!d) would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void type(const QString &text)
{
    // Keys go to whatever has the focus, not to a named box, so the tests also prove where the
    // focus is. There must be a focus widget: wait for active() before the first key. An empty
    // string sends nothing and leaves the box as it was.
    QTest::keyClicks(QApplication::focusWidget(), text);
}

void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), k, mods);
}

// Types into the box with the focus, tabs on and types into the next one.
void typeBoth(const QString &first, const QString &second)
{
    type(first);
    key(Qt::Key_Tab);
    type(second);
}

// Returns an empty string for null or for a widget that is no QLineEdit, so a wrong widget shows
// up as a failed comparison.
QString selected(QWidget *w)
{
    auto *edit = qobject_cast<QLineEdit *>(w);
    return edit ? edit->selectedText() : QString();
}

// The close box: the window system asks the window to close.
void closeBox(QDialog *d)
{
    // The native window exists only once the dialog has been shown. Closing through it takes the
    // close event's path and not the one Escape takes, which is why the tests try both. A failed
    // check here returns from this helper only; the test is marked failed but runs on.
    QVERIFY(d->windowHandle());
    d->windowHandle()->close();
}

// Every box, button and label is named for assistive tools.
void checkAccessibleNames(QWidget *dialog)
{
    const auto widgets = dialog->findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *w : widgets) {
        // findChildren() goes through all levels and also returns inner widgets such as the
        // viewport of a text box. Those need no name of their own, so only the four kinds the user
        // meets are checked.
        if (!qobject_cast<QLineEdit *>(w) && !qobject_cast<QPlainTextEdit *>(w)
            && !qobject_cast<QPushButton *>(w) && !qobject_cast<QLabel *>(w))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
        ++checked;
    }
    // Guards against passing because nothing was found. The message dialog sets the limit: one
    // label, one box and two buttons make four.
    QVERIFY(checked >= 4);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. The tests share no members, so each can be run alone.
class TestDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alarmDesign();
    void alarmTabOrderSelectsWholeText();
    void alarmClickSelectsWholeText();
    void alarmEnterSets_data();
    void alarmEnterSets();
    void alarmCloseChangesNothing_data();
    void alarmCloseChangesNothing();
    void alarmSecondClickBringsItForward();

    void messageDesign();
    void messageEmptyBoxDoesNothing();
    void messageTestThenSave();
    void messageLineBreaks();
    void messageCloseChangesNothing();

    void sleepDesign();
    void sleepRejectedStaysOpen_data();
    void sleepRejectedStaysOpen();
    void sleepEnterSets();
    void sleepResetWhateverTyped();
    void sleepCloseAndSecondClick();

    void dialogsKeepOutOfTheCharactersWay_data();
    void dialogsKeepOutOfTheCharactersWay();
};

// Checks the look of a freshly opened dialog without sending keys, so it needn't wait for the
// window to become active. Sizes are in pixels at 96 per inch: 13.5 points * 96 / 72 = 18, and 12
// points give 16.
void TestDialogs::alarmDesign()
{
    Fixture f;
    f.menu.mnuAlarm_Click();
    AlarmDialog *d = f.menu.alarmDialog();
    QVERIFY(d);
    QCOMPARE(d->objectName(), u"frm_alarm"_s);
    QCOMPARE(d->windowTitle(), u"Alarm settings"_s);
    QVERIFY(!d->isModal());
    QCOMPARE(d->palette().color(QPalette::Window), QColor(192, 192, 192));
    const auto *heading = d->findChild<QLabel *>(u"lab_seperate"_s);
    QVERIFY(heading);
    QCOMPARE(heading->text(), u"Enter new alarm time, then press 'Set Alarm'"_s);
    QVERIFY(heading->font().bold());
    QCOMPARE(heading->font().pixelSize(), 18); // 13.5 points
    QCOMPARE(d->findChild<QLabel *>(u"Label2"_s)->text(), u"Hour"_s);
    QCOMPARE(d->findChild<QLabel *>(u"Label1"_s)->text(), u"Mins"_s);
    for (QLineEdit *box : {d->txt_hour(), d->txt_min()}) {
        QCOMPARE(box->text(), u"00"_s);
        QCOMPARE(box->maxLength(), 2);
        QVERIFY(box->font().bold());
        QCOMPARE(box->font().pixelSize(), 16); // 12 points
    }
    QVERIFY(d->txt_hour()->geometry().right() < d->txt_min()->geometry().left());
    QCOMPARE(d->com_save()->text(), u"Set Alarm"_s);
    QVERIFY(!d->com_save()->font().bold());
    QVERIFY(d->com_save()->geometry().top() > d->txt_min()->geometry().bottom());
    checkAccessibleNames(d);
}

void TestDialogs::alarmTabOrderSelectsWholeText()
{
    Fixture f;
    f.menu.mnuAlarm_Click();
    AlarmDialog *d = f.menu.alarmDialog();
    QVERIFY(active(d));
    QCOMPARE(QApplication::focusWidget(), d->txt_hour());
    QCOMPARE(selected(d->txt_hour()), u"00"_s);
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d->txt_min());
    QCOMPARE(selected(d->txt_min()), u"00"_s);
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d->com_save());
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d->txt_hour());
    QCOMPARE(selected(d->txt_hour()), u"00"_s);
    // Two steps back from the hour box: the first wraps round to the button, the second reaches
    // the minute box. Arriving backwards must select the text too, or the "4" typed next would not
    // replace "00".
    key(Qt::Key_Backtab);
    key(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), d->txt_min());
    // Typing replaces the selected text.
    type(u"4"_s);
    QCOMPARE(d->txt_min()->text(), u"4"_s);
}

void TestDialogs::alarmClickSelectsWholeText()
{
    Fixture f;
    f.menu.mnuAlarm_Click();
    AlarmDialog *d = f.menu.alarmDialog();
    QVERIFY(active(d));
    // A text other than the design value "00" shows that the selection covers what is in the box
    // now.
    d->txt_min()->setText(u"42"_s);
    QTest::mouseClick(d->txt_min(), Qt::LeftButton, {}, QPoint(4, d->txt_min()->height() / 2));
    QCOMPARE(QApplication::focusWidget(), d->txt_min());
    // Retried for a while, since the selection may be made only after the mouse events have been
    // handled. A plain click would put the cursor in the text and select nothing.
    QTRY_COMPARE(selected(d->txt_min()), u"42"_s);
}

void TestDialogs::alarmEnterSets_data()
{
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("caption");
    QTest::newRow("7 and 5") << u"7"_s << u"5"_s << u"Alarm set for 07:05"_s;
    QTest::newRow("23 and 59") << u"23"_s << u"59"_s << u"Alarm set for 23:59"_s;
    // The blank counts as one of the two characters, so no zero is put in front and the caption
    // has two spaces before the 7. A lone "7" becomes "07".
    QTest::newRow("blank 7") << u" 7"_s << u"15"_s << u"Alarm set for  7:15"_s;
}

void TestDialogs::alarmEnterSets()
{
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, caption);
    Fixture f;
    // An earlier alarm that no row expects, so a dialog that stores nothing fails the comparison.
    f.state.alarm = u"Alarm set for 12:00"_s;
    f.menu.mnuAlarm_Click();
    // A QPointer turns null when the dialog is destroyed, so QVERIFY(!d) tells deleted from merely
    // hidden.
    QPointer<AlarmDialog> d = f.menu.alarmDialog();
    QVERIFY(active(d));
    typeBoth(hour, minute);
    key(Qt::Key_Return);
    QCOMPARE(f.state.alarm, caption);
    settle();
    QVERIFY(!d);
    QVERIFY(f.speech.calls.isEmpty());
}

void TestDialogs::alarmCloseChangesNothing_data()
{
    QTest::addColumn<QString>("hour"); // typed over the selected "00"; "-" empties the box
    QTest::addColumn<QString>("minute");
    QTest::addColumn<int>("how"); // 0 Set Alarm, 1 Escape, 2 close box
    QTest::newRow("hour 24") << u"24"_s << u"00"_s << 0;
    QTest::newRow("minute 60") << u"12"_s << u"60"_s << 0;
    QTest::newRow("minute ab") << u"12"_s << u"ab"_s << 0;
    QTest::newRow("hour emptied") << u"-"_s << u"30"_s << 0;
    QTest::newRow("minute emptied") << u"8"_s << u"-"_s << 0;
    QTest::newRow("Escape") << u"8"_s << u"30"_s << 1;
    QTest::newRow("close box") << u"8"_s << u"30"_s << 2;
}

// Set Alarm with an unusable time closes the dialog just as Escape and the close box do, and the
// old alarm stays. The sleep dialog differs: it stays open when it rejects its input.
void TestDialogs::alarmCloseChangesNothing()
{
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(int, how);
    Fixture f;
    f.state.alarm = u"Alarm set for 06:45"_s;
    f.menu.mnuAlarm_Click();
    QPointer<AlarmDialog> d = f.menu.alarmDialog();
    QVERIFY(active(d));
    for (const QString &entry : {hour, minute}) {
        // Delete empties the box only because arriving there selected the whole "00". The Tab
        // after each entry leads from hour to minute and then to the button, so for "-" and "30"
        // the hour is empty, the minute is 30 and Space presses Set Alarm.
        if (entry == u"-")
            key(Qt::Key_Delete);
        else
            type(entry);
        key(Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), d->com_save());
    if (how == 0)
        key(Qt::Key_Space);
    else if (how == 1)
        key(Qt::Key_Escape);
    else
        closeBox(d);
    settle();
    QVERIFY(!d);
    QCOMPARE(f.state.alarm, u"Alarm set for 06:45"_s);
    // The count also catches a write of the same text, which comparing the alarm would miss.
    // Setting the member directly, as above, isn't counted.
    QCOMPARE(f.state.writes, 0);
}

void TestDialogs::alarmSecondClickBringsItForward()
{
    Fixture f;
    f.menu.mnuAlarm_Click();
    QPointer<AlarmDialog> d = f.menu.alarmDialog();
    QVERIFY(active(d));
    type(u"9"_s);
    // Another window comes in front; the menu item brings the dialog back.
    QWidget other;
    other.show();
    other.activateWindow();
    // Makes sure the dialog has really lost its place in front; otherwise the later active() would
    // prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    f.menu.mnuAlarm_Click();
    QCOMPARE(f.menu.alarmDialog(), d.data());
    QVERIFY(active(d));
    QCOMPARE(d->txt_hour()->text(), u"9"_s);
    // The dialogs are children of the owner, so a second one opened by mistake would be found here
    // even if the menu no longer returned it.
    QCOMPARE(f.owner.findChildren<AlarmDialog *>().size(), 1);

    // Closed and opened again: a new dialog from the design values.
    key(Qt::Key_Escape);
    settle();
    QVERIFY(!d);
    f.menu.mnuAlarm_Click();
    QVERIFY(active(f.menu.alarmDialog()));
    QCOMPARE(f.menu.alarmDialog()->txt_hour()->text(), u"00"_s);
    QCOMPARE(f.menu.alarmDialog()->txt_min()->text(), u"00"_s);
}

void TestDialogs::messageDesign()
{
    Fixture f;
    f.menu.mnu_alarmmessage_Click();
    MessageDialog *d = f.menu.messageDialog();
    QVERIFY(active(d));
    QCOMPARE(d->objectName(), u"frm_alrmchange"_s);
    QCOMPARE(d->windowTitle(), u"Change alarm message"_s);
    QCOMPARE(d->txt_alrmmessage()->toPlainText(), QString());
    QCOMPARE(d->findChild<QLabel *>(u"Label1"_s)->text(),
             u"Enter your new alarm message in here and then click save"_s);
    QCOMPARE(d->com_save()->text(), u"SAVE"_s);
    QCOMPARE(d->com_test()->text(), u"Test"_s);
    // The box across the top, SAVE right of the label, Test below it.
    const QRect box = d->txt_alrmmessage()->geometry();
    const QRect label = d->findChild<QLabel *>(u"Label1"_s)->geometry();
    QVERIFY(box.bottom() < label.top());
    QVERIFY(label.right() < d->com_save()->geometry().left());
    QVERIFY(d->com_save()->geometry().bottom() < d->com_test()->geometry().top());
    checkAccessibleNames(d);

    // A QPlainTextEdit takes Tab as text by default, so this round also proves that Tab leaves the
    // box. The last step wraps from Test back to the box.
    QCOMPARE(QApplication::focusWidget(), d->txt_alrmmessage());
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d->com_save());
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d->com_test());
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d->txt_alrmmessage());
}

// Tries all five ways to trigger a button: Enter in the box, Space on SAVE and on Test, and a
// mouse click on each. None may store, speak or close the dialog while the box is empty.
void TestDialogs::messageEmptyBoxDoesNothing()
{
    Fixture f;
    const QString before = f.state.message;
    f.menu.mnu_alarmmessage_Click();
    QPointer<MessageDialog> d = f.menu.messageDialog();
    QVERIFY(active(d));
    key(Qt::Key_Return); // Enter in the empty box: SAVE
    key(Qt::Key_Tab);
    key(Qt::Key_Space); // SAVE
    key(Qt::Key_Tab);
    key(Qt::Key_Space); // Test
    QTest::mouseClick(d->com_test(), Qt::LeftButton);
    QTest::mouseClick(d->com_save(), Qt::LeftButton);
    // Run before looking at the dialog, so that a close waiting to take effect would show as a
    // null pointer.
    settle();
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(f.state.message, before);
    QCOMPARE(f.state.writes, 0);
    QVERIFY(f.speech.calls.isEmpty());
}

void TestDialogs::messageTestThenSave()
{
    Fixture f;
    f.menu.mnu_alarmmessage_Click();
    QPointer<MessageDialog> d = f.menu.messageDialog();
    QVERIFY(active(d));
    type(u"Hello"_s);
    QTest::mouseClick(d->com_test(), Qt::LeftButton);
    // Test speaks the text as typed, without the "Alarm message = " prefix that is stored on
    // saving, and it writes nothing.
    QCOMPARE(f.speech.calls, QStringList{u"say Hello"_s});
    QCOMPARE(f.state.writes, 0);
    settle();
    QVERIFY(d && d->isVisible());

    // Back in the box, Enter saves.
    d->txt_alrmmessage()->setFocus();
    key(Qt::Key_Return);
    QCOMPARE(f.state.message, u"Alarm message = Hello"_s);
    settle();
    QVERIFY(!d);
    // Still the one call from Test: saving doesn't speak.
    QCOMPARE(f.speech.calls.size(), 1);
}

// Shift with Return breaks the line and must not save. The keypad's key arrives as Key_Enter and
// not Key_Return, so saving has to accept both. The break is stored as a single "\n".
void TestDialogs::messageLineBreaks()
{
    Fixture f;
    f.menu.mnu_alarmmessage_Click();
    QVERIFY(active(f.menu.messageDialog()));
    type(u"Wake"_s);
    key(Qt::Key_Return, Qt::ShiftModifier);
    type(u"up"_s);
    key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.state.message, u"Alarm message = Wake\nup"_s);
}

void TestDialogs::messageCloseChangesNothing()
{
    for (const bool escape : {true, false}) {
        // Built anew for each round, so the close box is tried on a state that the Escape round
        // can't have touched. The dialog reopened at the end goes with its owner.
        Fixture f;
        const QString before = f.state.message;
        f.menu.mnu_alarmmessage_Click();
        QPointer<MessageDialog> d = f.menu.messageDialog();
        QVERIFY(active(d));
        type(u"Typed but not saved"_s);
        if (escape)
            key(Qt::Key_Escape);
        else
            closeBox(d);
        settle();
        QVERIFY(!d);
        QCOMPARE(f.state.message, before);
        QVERIFY(f.speech.calls.isEmpty());

        // The next opening starts empty.
        f.menu.mnu_alarmmessage_Click();
        QCOMPARE(f.menu.messageDialog()->txt_alrmmessage()->toPlainText(), QString());
    }
}

void TestDialogs::sleepDesign()
{
    Fixture f;
    f.menu.mnu_sleep_Click();
    SleepDialog *d = f.menu.sleepDialog();
    QVERIFY(active(d));
    QCOMPARE(d->objectName(), u"frm_sleep"_s);
    QCOMPARE(d->windowTitle(), u"Sleep Time Settings"_s);
    const auto *heading = d->findChild<QLabel *>(u"Label1"_s);
    QCOMPARE(
        heading->text(),
        u"SLEEP TIME SETTINGS, ENTER THE HOUR FROM AND HOUR TO, WHEN YOU WANT TO CHARACTER TO STAY QUIET !"_s);
    QCOMPARE(heading->font().pixelSize(), 13); // 9.75 points
    QCOMPARE(d->findChild<QLabel *>(u"Label2"_s)->text(), u"to"_s);
    QCOMPARE(d->findChild<QLabel *>(u"Label2"_s)->font().pixelSize(), 16);
    QVERIFY(d->findChild<QFrame *>(u"Line1"_s));
    QCOMPARE(d->txt_hrfrom()->toolTip(), u"Enter the hour from in here"_s);
    QCOMPARE(d->txt_hrto()->toolTip(), u"Enter the hour to in here"_s);
    QCOMPARE(d->com_set()->text(), u"CLICK TO SET"_s);
    QCOMPARE(d->com_reset()->text(), u"RESET TIMES"_s);
    // One row below the rule, in this order; the heading is not cut.
    const QList<QWidget *> row{d->txt_hrfrom(), d->findChild<QLabel *>(u"Label2"_s), d->txt_hrto(),
                               d->com_set(), d->com_reset()};
    // The widgets must follow one another from left to right without overlapping. right() is the
    // last pixel column inside a widget, so neighbours that just touch still pass.
    for (qsizetype i = 1; i < row.size(); ++i)
        QVERIFY(row[i - 1]->geometry().right() < row[i]->geometry().left());
    QVERIFY(heading->geometry().bottom() < d->findChild<QFrame *>(u"Line1"_s)->geometry().top());
    // The long heading wraps. heightForWidth() gives the height its lines need at the present
    // width, and a lower label would cut the last of them.
    QVERIFY(heading->height() >= heading->heightForWidth(heading->width()));
    checkAccessibleNames(d);

    for (QLineEdit *box : {d->txt_hrfrom(), d->txt_hrto()}) {
        QCOMPARE(box->text(), QString());
        QCOMPARE(box->maxLength(), 2);
    }
    QCOMPARE(QApplication::focusWidget(), d->txt_hrfrom());
    // The casts give the list one element type, which it needs because boxes and buttons are
    // mixed. Four Tabs visit each control once and end in the first box again.
    for (QWidget *next :
         {static_cast<QWidget *>(d->txt_hrto()), static_cast<QWidget *>(d->com_set()),
          static_cast<QWidget *>(d->com_reset()), static_cast<QWidget *>(d->txt_hrfrom())}) {
        key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

// Each row breaks one rule: the two hours must differ, each must lie below 24, neither may be
// empty, and both must be numbers. "0 to 0" shows that equal hours are refused at zero as well.
void TestDialogs::sleepRejectedStaysOpen_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("0 to 0") << u"0"_s << u"0"_s;
    QTest::newRow("12 to 12") << u"12"_s << u"12"_s;
    QTest::newRow("from 24") << u"24"_s << u"7"_s;
    QTest::newRow("to 24") << u"23"_s << u"24"_s;
    QTest::newRow("from empty") << QString() << u"7"_s;
    QTest::newRow("to empty") << u"23"_s << QString();
    QTest::newRow("ab") << u"ab"_s << u"7"_s;
}

void TestDialogs::sleepRejectedStaysOpen()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    Fixture f;
    f.state.sleep = u"Sleep time 22 to 06"_s;
    f.menu.mnu_sleep_Click();
    QPointer<SleepDialog> d = f.menu.sleepDialog();
    QVERIFY(active(d));
    typeBoth(from, to);
    // The first of three tries, by Enter, by Space on the button and by mouse. Each needs the
    // dialog to have survived the one before, with the typed text untouched, so that the user can
    // correct it.
    key(Qt::Key_Return);
    key(Qt::Key_Tab); // on to CLICK TO SET, pressed with the space bar
    key(Qt::Key_Space);
    QTest::mouseClick(d->com_set(), Qt::LeftButton);
    settle();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->txt_hrfrom()->text(), from);
    QCOMPARE(d->txt_hrto()->text(), to);
    QCOMPARE(f.state.sleep, u"Sleep time 22 to 06"_s);
    QCOMPARE(f.state.writes, 0);
}

// The hours are stored as typed, "07" with its zero. Unlike a rejected pair, a good one closes the
// dialog.
void TestDialogs::sleepEnterSets()
{
    Fixture f;
    f.menu.mnu_sleep_Click();
    QPointer<SleepDialog> d = f.menu.sleepDialog();
    QVERIFY(active(d));
    typeBoth(u"23"_s, u"07"_s);
    key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.state.sleep, u"Sleep time 23 to 07"_s);
    settle();
    QVERIFY(!d);
}

void TestDialogs::sleepResetWhateverTyped()
{
    // Text that setting would reject, empty boxes and a pair it would accept: the reset must
    // ignore the boxes in all three cases, store "Sleep time not set" and close.
    for (const auto &[from, to] : {std::pair{u"ab"_s, u"24"_s}, std::pair{QString(), QString()},
                                   std::pair{u"1"_s, u"5"_s}}) {
        Fixture f;
        f.state.sleep = u"Sleep time 23 to 07"_s;
        f.menu.mnu_sleep_Click();
        QPointer<SleepDialog> d = f.menu.sleepDialog();
        QVERIFY(active(d));
        typeBoth(from, to);
        QTest::mouseClick(d->com_reset(), Qt::LeftButton);
        QCOMPARE(f.state.sleep, u"Sleep time not set"_s);
        settle();
        QVERIFY(!d);
    }
}

void TestDialogs::sleepCloseAndSecondClick()
{
    Fixture f;
    f.state.sleep = u"Sleep time 23 to 07"_s;
    f.menu.mnu_sleep_Click();
    QPointer<SleepDialog> d = f.menu.sleepDialog();
    QVERIFY(active(d));
    type(u"9"_s);
    // Clicked while the dialog is already open and in front: the same dialog must come back with
    // the "9" still in it, not a fresh one.
    f.menu.mnu_sleep_Click();
    QCOMPARE(f.menu.sleepDialog(), d.data());
    QCOMPARE(d->txt_hrfrom()->text(), u"9"_s);
    closeBox(d);
    settle();
    QVERIFY(!d);
    QCOMPARE(f.state.sleep, u"Sleep time 23 to 07"_s);
    f.menu.mnu_sleep_Click();
    QCOMPARE(f.menu.sleepDialog()->txt_hrfrom()->text(), QString());
    // Escape closes it too, changing nothing.
    QVERIFY(active(f.menu.sleepDialog()));
    // A pair that would be accepted, so a save made by mistake on Escape would change the stored
    // time and the write count.
    typeBoth(u"1"_s, u"5"_s);
    key(Qt::Key_Escape);
    settle();
    // Asks the menu and not a QPointer: once the dialog is deleted, the menu must hand out null
    // instead of a dangling pointer.
    QVERIFY(!f.menu.sleepDialog());
    QCOMPARE(f.state.sleep, u"Sleep time 23 to 07"_s);
    QCOMPARE(f.state.writes, 0);
}

void TestDialogs::dialogsKeepOutOfTheCharactersWay_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("character");
    // Three dialogs, each without and with the character, make six rows.
    for (int which = 0; which < 3; ++which) {
        const QByteArray name = QByteArrayList{"alarm", "message", "sleep"}.at(which);
        QTest::newRow(name + ", no character") << which << false;
        QTest::newRow(name + ", character beside the clock") << which << true;
    }
}

void TestDialogs::dialogsKeepOutOfTheCharactersWay()
{
    QFETCH(int, which);
    QFETCH(bool, character);
    // The clock at the top edge of the screen; the character beside it,
    // pushed down onto the screen, reaches below the clock.
    Fixture f;
    // Without a frame the clock's frame geometry is the rectangle set here. The flags come before
    // show() because changing them hides a visible widget.
    f.owner.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    f.owner.setGeometry(300, 0, 103, 44);
    f.owner.show();
    const QRect clock = f.owner.frameGeometry();
    // Covers x 392 to 519 and y 0 to 127, while the clock covers x 300 to 402 and y 0 to 43. A
    // dialog centred under the clock at x 351 and more than about 80 pixels wide would run into
    // it, so it has to be placed elsewhere.
    const QRect beside(392, 0, 128, 128);
    if (character)
        f.speech.character = beside;

    QDialog *d = nullptr;
    // The character is already set at this point, because the dialog's place is read straight
    // after the click that opens it.
    switch (which) {
    case 0: f.menu.mnuAlarm_Click(); d = f.menu.alarmDialog(); break;
    case 1: f.menu.mnu_alarmmessage_Click(); d = f.menu.messageDialog(); break;
    default: f.menu.mnu_sleep_Click(); d = f.menu.sleepDialog(); break;
    }
    QVERIFY(d);
    const QRect dialog = d->frameGeometry();
    QVERIFY(!dialog.intersects(clock));
    QVERIFY(d->screen()->availableGeometry().contains(dialog));
    if (character) {
        QVERIFY2(!dialog.intersects(beside), qPrintable(u"dialog at %1,%2 %3x%4"_s
            .arg(dialog.x()).arg(dialog.y()).arg(dialog.width()).arg(dialog.height())));
    } else {
        // Just below the clock, centred on it (give or take the frame's border).
        QCOMPARE(dialog.top(), clock.bottom() + 1 + 12);
        // bottom() is the last row inside the clock, 43, so the dialog's top is expected at 43 + 1
        // + 12 = 56. The centre gets a tolerance of 3 pixels: with the clock at 351, anything from
        // 348 to 354 passes.
        QVERIFY2(qAbs(dialog.center().x() - clock.center().x()) <= 3,
                 qPrintable(u"dialog centred at %1, clock at %2"_s.arg(dialog.center().x())
                                .arg(clock.center().x())));
    }
}

// Creates the QApplication that widgets need and runs the slots. The .moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
