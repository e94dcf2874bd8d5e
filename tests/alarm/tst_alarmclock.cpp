// The alarm and the quiet hours on a real clock window, driven by the manual
// clock, with the recording character runtime.
#include "alarm/clockbinding.h"
#include "core/clockstate.h"
#include "core/clockwindow.h"
#include "core/menunames.h"
#include "core/speaker.h"
#include "tests/support/services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace horavox;
using namespace horavox::core;
using namespace Qt::StringLiterals;

namespace {

// Drives a real clock window by hand: a test sets the manual clock, calls the minute timer or a
// menu item, and reads what the recording character was asked to do. Stored settings go in before
// start-up, and the trace is emptied after it, so the first check sees only what the test caused.
// Results are read from that trace, the menu captions and, after closing, the settings store.
// Dialogs are opened through the menu and found as children of the window.
QDateTime at(int h, int m, int s = 0, int ms = 0)
{
    // One fixed date, so tests differ by time of day alone; those that pass midnight add days
    // themselves.
    return QDateTime(QDate(2026, 12, 17), QTime(h, m, s, ms));
}

// Holds the service doubles and the window built on them. Each test makes its own, so no alarm,
// setting or recorded request carries over.
struct Fixture
{
    Fixture(QMap<QString, QString> stored, QDateTime now) : doubles(std::move(now))
    {
        settings.values = std::move(stored);
        window = std::make_unique<ClockWindow>(doubles.services);
        binding = new alarm::ClockBinding(doubles.services, *window);
        // A QVERIFY here would only leave the constructor and let the test run on with a
        // half-started window, so a failed start-up aborts the program.
        if (!window->checkboxes())
            qFatal("start-up failed");
        agent.clear();
    }

    // One tick of the minute timer at the given time.
    void tickAt(const QDateTime &now)
    {
        // The time must be set before the tick, which is called directly; no real timer or waiting
        // is involved.
        clock.setNow(now);
        window->clock_Timer();
    }

    // Merlin's requests since the last clear, as "Operation argument".
    QStringList requests() const
    {
        QStringList out;
        for (const QString &l : agent.trace()) {
            const QString op = l.section(u' ', 1, 1);
            // The rest of the line from the third field is a JSON array, so blanks inside a
            // message survive. Only the first argument is kept: ["Hello"] after Speak gives "Speak
            // Hello", and [""] gives "Speak " with its trailing blank.
            const QJsonArray args = QJsonDocument::fromJson(l.section(u' ', 2).toUtf8()).array();
            out.append(args.isEmpty() ? op : op + u' ' + args.first().toString());
        }
        return out;
    }

    // What the character goes on to do: the requests after the last Stop,
    // which dropped everything queued before it.
    QStringList survivors() const
    {
        const QStringList all = requests();
        // For Speak, Stop, Show the last Stop is at 1, so the list from 2 on is Show. With no Stop
        // the index is -1 and the whole list is returned.
        return all.mid(all.lastIndexOf(u"Stop"_s) + 1);
    }

    // What the menu shows of an item.
    QString caption(QLatin1String item) const { return window->menu().caption(item); }

    // Declared first because the references below bind to its parts, and because members are
    // destroyed in reverse order, so the window goes before the services it uses.
    test::TestServices doubles;
    test::ManualClock &clock = doubles.clock;
    test::MemorySettingsStore &settings = doubles.settings;
    test::RecordingControl &agent = doubles.agent;
    std::unique_ptr<ClockWindow> window;
    alarm::ClockBinding *binding = nullptr;
};

// The caption as stored, prefix included; only "Hello" is spoken.
const QString kMessage = u"Alarm message = Hello"_s;

} // namespace

class TestAlarmClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alarmReplacesAnnouncement();
    void alarmInQuietHours();
    void hiddenAfterTalking();
    void alarmAfterJumpAndRestart();
    void shortMessageCaption();
    void clearAlarm();
    void quietHoursAcrossMidnight();
    void menuOpensDialogsThatChangeTheState();
    void dialogsCloseWithTheWindow();
    void dialogsGoWithADeletedWindow();
};

void TestAlarmClock::alarmReplacesAnnouncement()
{
    // 07:30 is both the alarm's minute and a quarter hour, so a single tick brings the
    // announcement and the alarm.
    Fixture f({{u"AlarmTime"_s, u"Alarm set for 07:30"_s},
               {u"AlarmMessage"_s, kMessage},
               {u"Announce"_s, u"15"_s}},
              at(7, 29, 10));
    // A quarter of a second into the minute, so the alarm cannot depend on the tick hitting the
    // exact time.
    f.tickAt(at(7, 30, 0, 250));
    const QStringList all = f.requests();
    // The announcement was queued first, then dropped by the alarm's stop.
    QVERIFY2(all.indexOf(u"Speak The time is half past 7"_s) >= 0, qPrintable(all.join(u'|')));
    QVERIFY(all.indexOf(u"Speak The time is half past 7"_s) < all.lastIndexOf(u"Stop"_s));
    // The gesture is Confused because the dropped announcement had already used the first one.
    // Where the alarm is the first to speak, as in shortMessageCaption(), it is Congratulate.
    QCOMPARE(f.survivors(),
             (QStringList{u"Show"_s, u"Speak Hello"_s, u"Play Confused"_s, u"Play pleased"_s}));
    QCOMPARE(f.caption(menuitem::mnuAlarm), u"Alarm not set"_s);
    QCOMPARE(f.caption(menuitem::mnu_alarmmessage), kMessage);

    // Once only: the next minutes speak no message.
    f.agent.clear();
    // Fifteen ticks, of which only 07:45 falls on a quarter, hence the single announcement
    // expected below.
    for (int m = 31; m <= 45; ++m)
        f.tickAt(at(7, m, 0, 250));
    QVERIFY(!f.requests().contains(u"Speak Hello"_s));
    QCOMPARE(f.requests().filter(u"Speak "_s), QStringList{u"Speak the time is 7,45"_s});
}

void TestAlarmClock::alarmInQuietHours()
{
    Fixture f({{u"AlarmTime"_s, u"Alarm set for 06:30"_s},
               {u"AlarmMessage"_s, kMessage},
               {u"QuietTime"_s, u"Sleep time 23 to 07"_s},
               {u"Announce"_s, u"15"_s}},
              at(6, 29, 40));
    f.tickAt(at(6, 30, 0, 250));
    // Quiet hours drop Show, Speak and the talking gesture, and the quarter-hour announcement too,
    // but the alarm still stops the character and plays "pleased".
    QCOMPARE(f.requests(), (QStringList{u"Stop"_s, u"Play pleased"_s}));
    // The alarm is used up although nobody heard it; it is not put off until the quiet hours end.
    QCOMPARE(f.caption(menuitem::mnuAlarm), u"Alarm not set"_s);
    QCOMPARE(f.caption(menuitem::mnu_alarmmessage), kMessage);
    // The suppressed utterance did not use up a gesture.
    QCOMPARE(f.doubles.speaker.nextgesture(), 1);
}

void TestAlarmClock::hiddenAfterTalking()
{
    // "pleased" would bring the hidden character back; it goes again after it.
    for (const bool quiet : {false, true}) {
        Fixture f({{u"AlarmTime"_s, u"Alarm set for 05:10"_s},
                   {u"AlarmMessage"_s, kMessage},
                   {u"QuietTime"_s, quiet ? u"Sleep time 1 to 06"_s : u"Sleep time not set"_s},
                   {u"Announce"_s, u"90"_s},
                   {u"charhide"_s, u"True"_s}},
                  at(5, 9, 40));
        f.tickAt(at(5, 10, 0, 250));
        // The talking case hides twice, once after the speech and once after "pleased". The quiet
        // case has no speech, so one Hide is enough.
        const QStringList expected = quiet
            ? QStringList{u"Stop"_s, u"Play pleased"_s, u"Hide"_s}
            : QStringList{
                u"Stop"_s, u"Stop"_s,         u"Show"_s, u"Speak Hello"_s, u"Play Congratulate"_s,
                u"Hide"_s, u"Play pleased"_s, u"Hide"_s};
        QCOMPARE(f.requests(), expected);
    }
}

void TestAlarmClock::alarmAfterJumpAndRestart()
{
    // Stored from an earlier run; the clock then jumps past its minute.
    Fixture f({{u"AlarmTime"_s, u"Alarm set for 07:05"_s},
               {u"AlarmMessage"_s, kMessage},
               {u"Announce"_s, u"90"_s}},
              at(7, 0, 30));
    // Ten minutes in milliseconds take the clock from 07:00:30 to 07:10:30, so no tick ever falls
    // in 07:05.
    f.clock.jump(10 * 60 * 1000);
    f.window->clock_Timer();
    // The late tick still fires the alarm, and just once; the tick at 07:11 then finds none set.
    QCOMPARE(f.requests().filter(u"Speak Hello"_s).size(), 1);
    QCOMPARE(f.caption(menuitem::mnuAlarm), u"Alarm not set"_s);
    f.agent.clear();
    f.tickAt(at(7, 11, 0, 250));
    QVERIFY(f.requests().isEmpty());
}

void TestAlarmClock::shortMessageCaption()
{
    // A caption no longer than its prefix speaks an empty message; the rest still runs.
    Fixture f({{u"AlarmTime"_s, u"Alarm set for 12:01"_s},
               {u"AlarmMessage"_s, u"Alarm msg"_s},
               {u"Announce"_s, u"90"_s}},
              at(12, 0, 30));
    f.tickAt(at(12, 1, 0, 250));
    // "Alarm msg" has 9 characters and the prefix "Alarm message = " has 16, so nothing is left to
    // say. The blank after Speak is what requests() makes of an empty argument.
    QCOMPARE(
        f.survivors(),
        (QStringList{u"Show"_s, u"Speak"_s + u' ', u"Play Congratulate"_s, u"Play pleased"_s}));
    QCOMPARE(f.caption(menuitem::mnuAlarm), u"Alarm not set"_s);
}

void TestAlarmClock::clearAlarm()
{
    // The second caption checks that clearing is harmless when no alarm is set.
    for (const QString &stored : {u"Alarm set for 08:15"_s, u"Alarm not set"_s}) {
        // With Announce at 90 no announcement is due at 08:15, so any request there would come
        // from the alarm.
        Fixture f({{u"AlarmTime"_s, stored}, {u"Announce"_s, u"90"_s}}, at(8, 0));
        f.window->menu().item(menuitem::mnuClrAlarm)->trigger();
        QCOMPARE(f.caption(menuitem::mnuAlarm), u"Alarm not set"_s);
        QVERIFY(f.requests().isEmpty());
        f.tickAt(at(8, 15, 0, 250));
        QVERIFY(f.requests().isEmpty());
    }
}

void TestAlarmClock::quietHoursAcrossMidnight()
{
    Fixture f({{u"Announce"_s, u"60"_s}}, at(22, 58, 30));
    // Set through the dialog, as the user does.
    f.window->menu().item(menuitem::mnu_sleep)->trigger();
    auto *sleep = f.window->findChild<alarm::SleepDialog *>();
    QVERIFY(sleep);
    QTest::keyClicks(sleep->txt_hrfrom(), u"23"_s);
    QTest::keyClicks(sleep->txt_hrto(), u"7"_s);
    QTest::mouseClick(sleep->com_set(), Qt::LeftButton);
    // The single typed 7 is padded to two digits.
    QCOMPARE(f.caption(menuitem::mnu_sleep), u"Sleep time 23 to 07"_s);

    // The message dialog's Test button speaks through the same pipeline.
    f.window->menu().item(menuitem::mnu_alarmmessage)->trigger();
    auto *message = f.window->findChild<alarm::MessageDialog *>();
    QVERIFY(message);
    message->txt_alrmmessage()->setPlainText(u"Testing"_s);
    // Tells whether pressing Test at the given time makes the character speak. The trace is
    // emptied first, so an earlier "Testing" cannot count.
    const auto testAt = [&](const QDateTime &t) {
        f.agent.clear();
        f.clock.setNow(t);
        QTest::mouseClick(message->com_test(), Qt::LeftButton);
        return f.requests().contains(u"Speak Testing"_s);
    };

    QVERIFY(testAt(at(22, 59)));
    f.agent.clear();
    f.tickAt(at(23, 0, 0, 250));
    // 23:00 would be an hourly announcement, but the from hour is quiet from its first minute.
    QVERIFY(f.requests().isEmpty());
    QVERIFY(!testAt(at(23, 0, 30)));
    // This and the next time carry the same date as 23:00:30, so the clock steps back; only the
    // hour decides whether it is quiet.
    QVERIFY(!testAt(at(3, 0)));
    QVERIFY(!testAt(at(6, 59, 59)));
    f.agent.clear();
    f.tickAt(at(7, 0, 0, 250).addDays(1));
    // The to hour itself is no longer quiet: 06:59:59 was silent and 07:00 is announced.
    QVERIFY(f.requests().contains(u"Speak The time is 7 O clock "_s));
    QVERIFY(testAt(at(7, 0, 30).addDays(1)));

    // Reset: never quiet again.
    f.window->menu().item(menuitem::mnu_sleep)->trigger();
    QTest::mouseClick(f.window->findChild<alarm::SleepDialog *>()->com_reset(), Qt::LeftButton);
    QCOMPARE(f.caption(menuitem::mnu_sleep), u"Sleep time not set"_s);
    // The same hour was silent above, so this shows that the reset reached the speaking side and
    // not just the caption.
    QVERIFY(testAt(at(3, 0).addDays(2)));
}

void TestAlarmClock::menuOpensDialogsThatChangeTheState()
{
    Fixture f({{u"Announce"_s, u"90"_s}}, at(6, 0, 30));
    f.window->menu().item(menuitem::mnuAlarm)->trigger();
    auto *time = f.window->findChild<alarm::AlarmDialog *>();
    QVERIFY(time && time->isVisible());
    time->txt_hour()->setText(u"6"_s);
    time->txt_min()->setText(u"1"_s);
    QTest::mouseClick(time->com_save(), Qt::LeftButton);
    QCOMPARE(f.caption(menuitem::mnuAlarm), u"Alarm set for 06:01"_s);
    // The shared state must agree with the menu, not only the text on display.
    QCOMPARE(f.doubles.state.alarmCaption(), u"Alarm set for 06:01"_s);

    f.window->menu().item(menuitem::mnu_alarmmessage)->trigger();
    auto *message = f.window->findChild<alarm::MessageDialog *>();
    QVERIFY(message);
    QTest::keyClicks(message->txt_alrmmessage(), u"Time to get up"_s);
    QTest::mouseClick(message->com_save(), Qt::LeftButton);
    QCOMPARE(f.caption(menuitem::mnu_alarmmessage), u"Alarm message = Time to get up"_s);

    f.tickAt(at(6, 1, 0, 250));
    QVERIFY(f.survivors().contains(u"Speak Time to get up"_s));
    QCOMPARE(f.caption(menuitem::mnuAlarm), u"Alarm not set"_s);
    // Saved at exit as the menu shows them.
    f.window->close();
    // The alarm has fired by now, so its cleared caption is what gets saved, while the message is
    // kept for the next alarm.
    QCOMPARE(f.settings.values.value(u"AlarmTime"_s), u"Alarm not set"_s);
    QCOMPARE(f.settings.values.value(u"AlarmMessage"_s), u"Alarm message = Time to get up"_s);
}

void TestAlarmClock::dialogsCloseWithTheWindow()
{
    Fixture f({}, at(9, 0, 30));
    // All three are open together, so opening one must return at once instead of waiting for it to
    // close.
    for (QLatin1String item : {menuitem::mnuAlarm, menuitem::mnu_alarmmessage, menuitem::mnu_sleep})
        f.window->menu().item(item)->trigger();
    // A QPointer turns null when its object is deleted, which lets the test ask about the dialogs
    // after the window is gone.
    QPointer<QDialog> time = f.window->findChild<alarm::AlarmDialog *>();
    QPointer<QDialog> message = f.window->findChild<alarm::MessageDialog *>();
    QPointer<QDialog> sleep = f.window->findChild<alarm::SleepDialog *>();
    QVERIFY(time && message && sleep);
    QVERIFY(time->isVisible() && message->isVisible() && sleep->isVisible());
    // Typed but never confirmed with the Set button, so it must not reach the saved settings.
    f.window->findChild<alarm::SleepDialog *>()->txt_hrfrom()->setText(u"1"_s);

    // Exit: the settings are saved as they were, and the dialogs close.
    f.window->close();
    QVERIFY(!time->isVisible() && !message->isVisible() && !sleep->isVisible());
    QCOMPARE(f.settings.values.value(u"QuietTime"_s), u"Sleep time not set"_s);
    f.window.reset();
    // Closing only hid the dialogs; deleting the window destroys them as well.
    QVERIFY(!time && !message && !sleep);
    QCoreApplication::processEvents();
}

void TestAlarmClock::dialogsGoWithADeletedWindow()
{
    // A failure exit deletes the window without closing it.
    Fixture f({}, at(9, 0, 30));
    f.window->menu().item(menuitem::mnu_alarmmessage)->trigger();
    QPointer<alarm::MessageDialog> message = f.window->findChild<alarm::MessageDialog *>();
    QVERIFY(message);
    f.window.reset();
    QVERIFY(!message);
    // processEvents() alone can leave deleteLater() requests waiting, so they are delivered here,
    // where a second deletion of the dialog would show up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QTEST_MAIN(TestAlarmClock)
#include "tst_alarmclock.moc"
