#include "core/clockstate.h"
#include "core/clockwindow.h"
#include "core/minutetick.h"
#include "core/settingsstore.h"
#include "core/speaker.h"
#include "core/wallclockwatch.h"
#include "tests/support/accessibility.h"
#include "tests/support/manualclock.h"
#include "tests/support/resident.h"
#include "tests/support/recordingagent.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/services.h"

#include <QtTest>

#include <algorithm>

using namespace horavox;
using namespace horavox::core;
using namespace Qt::StringLiterals;

namespace {

// Records the order of the writes as well as the values.
class OrderedStore final : public SettingsStore
{
public:
    QString read(const QString &key, const QString &def = {}) const override
    {
        // A key stored with an empty value comes back empty, not as the default. The restore tests
        // rely on this: no QuietTime at all gives "Sleep time not set", while an empty one gives
        // "Sleep time 23 to 07".
        return values.contains(key) ? values.value(key) : def;
    }
    bool write(const QString &key, const QString &text) override
    {
        writes.append(key);
        values.insert(key, text);
        // Writing succeeds even when syncFailure is set, so a failing save only comes to light at
        // sync().
        return true;
    }
    bool sync() override { return syncFailure.isEmpty(); }
    QString syncError() const override { return syncFailure; }
    QMap<QString, QString> values;
    QStringList writes;
    QString syncFailure;    // set: every sync fails with this reason
};

QString line(const char *id, const char *op, const QJsonArray &args = {})
{
    // The expected text goes through agent::traceLine, so the tests compare whole calls and don't
    // spell out the trace format themselves.
    return agent::traceLine(QLatin1String(id), QLatin1String(op), args);
}

QDateTime at(int h, int m, int s = 0, int ms = 0)
{
    // All times fall on one fixed day, so moving from at(14, 0) to at(23, 30) is a jump within the
    // same day.
    return QDateTime(QDate(2026, 12, 17), QTime(h, m, s, ms));
}

// One complete set of services and the window built on them. Each test makes its own, so stored
// values, beeps and gesture numbers never carry over from one test to the next.
struct Fixture
{
    explicit Fixture(QMap<QString, QString> stored = {}, QDateTime now = at(14, 14, 30))
        : clock(std::move(now))
    {
        // The stored values are in place before make() builds the window, so everything the window
        // reads, in its constructor or later, comes from them.
        settings.values = std::move(stored);
    }
    ClockWindow &make()
    {
        // The window is only constructed here. Tests that look at the state before start-up, or
        // expect start-up to fail, call make() and then checkboxes() themselves.
        window = std::make_unique<ClockWindow>(
            Services{clock, settings, state, dialogs, agent, speaker, beeper});
        return *window;
    }
    // Creates the window and runs the start-up restore with the recording character.
    ClockWindow &started()
    {
        make();
        // QVERIFY would only return from this helper and let the test go on with a half-started
        // window, so a failure here aborts the whole run.
        if (!window->checkboxes())
            qFatal("start-up failed");
        // Drops the calls made while loading, so a trace read later holds only what the test
        // itself caused and can be compared as a whole or checked for being empty.
        agent.clear();
        return *window;
    }
    // The gestures played so far, oldest first. For each Play line it takes the text between the
    // first two double quotes, which is the gesture's name, such as Congratulate.
    QStringList plays() const
    {
        QStringList out;
        for (const QString &l : agent.trace())
            if (l.contains(u" Play "_s))
                out.append(l.section(u'"', 1, 1));
        return out;
    }

    test::ManualClock clock;
    OrderedStore settings;
    test::RecordingControl agent;
    test::CountingBeeper beeper;
    test::ScriptedDialogs dialogs;
    ClockState state;
    Speaker speaker{clock, state};
    // Declared last and therefore destroyed first, while the clock, settings, state and speaker it
    // was built with still exist.
    std::unique_ptr<ClockWindow> window;
};

QMap<QString, QString> pairs(const QStringList &list)
{
    // Splits at the first "=" only, so a value may contain more of them: "AlarmMessage=Alarm
    // message = Hello" gives the key AlarmMessage and the value "Alarm message = Hello".
    // "Announce=" stores an empty value, which is not the same as leaving the key out. If a key is
    // repeated, the last one wins.
    QMap<QString, QString> m;
    for (const QString &kv : list)
        m.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    return m;
}

void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, const QPoint &local,
               Qt::MouseButtons held)
{
    // The button is the one that caused the event, and held is the set still down after it, so a
    // release normally passes a set without that button. The global position is worked out from
    // where the widget is now, which matters once a drag has moved the window.
    QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held,
                  Qt::NoModifier);
    // Delivered synchronously: the handlers have run when this returns, so the caller can check
    // the result on the next line.
    QCoreApplication::sendEvent(target, &e);
}

} // namespace

// QtTest runs the private slots as tests in the order declared. A slot ending in _data isn't a
// test: it fills the table for the slot of the same name, which then runs once for each row.
class TestClockWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothingStored();
    void restoreAndSave_data();
    void restoreAndSave();
    void characterMissing();
    void characterSetterFails();
    void say_data();
    void say();
    void gestureRotation();
    void quietSaytime();
    void sayWithoutCharacter();
    void tickOnClockJump();
    void tick();
    void tickDuringStartup();
    void aWeekOfTicks();
    void colours();
    void drag();
    void rightButton();
    void doubleClick();
    void accessibleNames();
    void keyboard_data();
    void keyboard();
    void exitSaves();
    void failedSaveIsShownOnlyToTheUser_data();
    void failedSaveIsShownOnlyToTheUser();
    void menuFollowsState();
};

void TestClockWindow::nothingStored()
{
    Fixture f;
    ClockWindow &w = f.make();
    QCOMPARE(w.objectName(), u"frm_clock"_s);
    QCOMPARE(w.size(), QSize(103, 44));
    QCOMPARE(w.lab_time()->objectName(), u"lab_time"_s);
    QCOMPARE(w.lab_time()->text(), u"14:14"_s);
    QCOMPARE(w.lab_time()->toolTip(), u"Double click for the time, Right click for ALL the menus"_s);
    QCOMPARE(w.menu().caption(u"mnuAlarm"_s), u"Alarm not set"_s);
    QCOMPARE(w.menu().caption(u"mnu_alarmmessage"_s),
             u"Alarm message = Wakeup, your alarm is going off, wake up now!"_s);
    QCOMPARE(w.menu().caption(u"mnu_sleep"_s), u"Sleep time not set"_s);
    QCOMPARE(f.state.foreColour(), kWindowTextColour);
    QCOMPARE(f.state.backColour(), kWindowColour);
    // The default colours aren't fixed RGB values; they are taken from the application's palette,
    // Text for the digits and Base for the background.
    QCOMPARE(w.lab_time()->palette().color(QPalette::WindowText),
             QApplication::palette().color(QPalette::Text));
    QCOMPARE(w.lab_time()->palette().color(QPalette::Window),
             QApplication::palette().color(QPalette::Base));
    QCOMPARE(f.speaker.nextgesture(), 1);
    QVERIFY(!f.state.hideAfterTalking());
    QVERIFY(!w.startupFinished());
    // Centred until checkboxes.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // One pixel of slack, because the window is 103 by 44 and the centre of an integer rectangle
    // is rounded.
    QVERIFY(qAbs(w.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w.geometry().center().y() - screen.center().y()) <= 1);

    QVERIFY(w.checkboxes());
    QVERIFY(w.startupFinished());
    QVERIFY(w.menu().isChecked(u"ev15"_s));
    // With no FormX or FormY stored, the restore moves the window from the centre to the top left
    // corner.
    QCOMPARE(w.pos(), QPoint(0, 0));
    QVERIFY(f.agent.trace().contains(line("Merlin", "Load", {u"Merlin"_s, u"Merlin.acs"_s})));
    QVERIFY(f.speaker.currentcharacter());
    QCOMPARE(f.speaker.currentcharacter()->id(), u"Merlin"_s);
    // Restoring defaults must not write them: until saveSettings() runs, the store stays exactly
    // as it was found.
    QVERIFY(f.settings.writes.isEmpty());

    w.saveSettings();
    // writes holds the keys in the order they were written, so a changed order, an extra key or a
    // key written twice fails here, which comparing the values alone would not show.
    QCOMPARE(f.settings.writes,
             (QStringList{u"Announce"_s, u"QuietTime"_s, u"FormX"_s, u"FormY"_s, u"AlarmTime"_s,
                          u"AlarmMessage"_s, u"StartupMessage"_s, u"ForeColour"_s,
                          u"BackColour"_s, u"charhide"_s}));
    const QMap<QString, QString> expected{
        {u"Announce"_s, u"15"_s},
        {u"QuietTime"_s, u"Sleep time not set"_s},
        {u"FormX"_s, u"0"_s},
        {u"FormY"_s, u"0"_s},
        {u"AlarmTime"_s, u"Alarm not set"_s},
        {u"AlarmMessage"_s, u"Alarm message = Wakeup, your alarm is going off, wake up now!"_s},
        {u"StartupMessage"_s, u"Welcome to Horavox"_s},
        {u"ForeColour"_s, u"-2147483640"_s},
        {u"BackColour"_s, u"-2147483643"_s},
        {u"charhide"_s, u"False"_s},
    };
    // Compares the whole map, so each default has to be saved in full. The two palette-based
    // colours are saved as the negative numbers above, not as the RGB they currently resolve to.
    QCOMPARE(f.settings.values, expected);
}

void TestClockWindow::restoreAndSave_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("checked"); // the announcement item, or empty
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QStringList>("saved"); // among what is saved at exit
    const QPoint origin(0, 0);
    // An interval that isn't offered leaves all the announcement items unticked, yet 15 is what
    // gets saved. Only a missing key both ticks ev15 and saves 15.
    QTest::newRow("Announce 45") << QStringList{u"Announce=45"_s} << QString() << origin << false
                                 << QStringList{u"Announce=15"_s};
    QTest::newRow("Announce empty") << QStringList{u"Announce="_s} << QString() << origin << false
                                    << QStringList{u"Announce=15"_s};
    QTest::newRow("Announce 30") << QStringList{u"Announce=30"_s} << u"ev30"_s << origin << false
                                 << QStringList{u"Announce=30"_s};
    QTest::newRow("Announce 60") << QStringList{u"Announce=60"_s} << u"ev60"_s << origin << false
                                 << QStringList{u"Announce=60"_s};
    // 90 is the stored form of announcements being off, so it ticks mnu_announceoff and is saved
    // unchanged.
    QTest::newRow("Announce 90") << QStringList{u"Announce=90"_s} << u"mnu_announceoff"_s << origin
                                 << false << QStringList{u"Announce=90"_s};
    QTest::newRow("empty QuietTime")
        << QStringList{u"QuietTime="_s} << u"ev15"_s << origin << false
        << QStringList{u"QuietTime=Sleep time 23 to 07"_s};
    QTest::newRow("quiet hours kept")
        << QStringList{u"QuietTime=Sleep time 22 to 06"_s} << u"ev15"_s << origin << false
        << QStringList{u"QuietTime=Sleep time 22 to 06"_s};
    QTest::newRow("empty alarm captions")
        << QStringList{u"AlarmTime="_s, u"AlarmMessage="_s} << u"ev15"_s << origin << false
        << QStringList{u"AlarmTime=Alarm not set"_s,
                       u"AlarmMessage=Alarm message = Wakeup, your alarm is going off, wake up now!"_s};
    QTest::newRow("alarm kept")
        << QStringList{u"AlarmTime=Alarm set for 07:05"_s, u"AlarmMessage=Alarm message = Hello"_s}
        << u"ev15"_s << origin << false
        << QStringList{u"AlarmTime=Alarm set for 07:05"_s, u"AlarmMessage=Alarm message = Hello"_s};
    QTest::newRow("colours")
        << QStringList{u"ForeColour=255"_s, u"BackColour=16777215"_s} << u"ev15"_s << origin
        << false << QStringList{u"ForeColour=255"_s, u"BackColour=16777215"_s};
    // "red" is not a number, and 16777216 is one more than 16777215, the largest value three
    // colour bytes can hold. Both fall back to the palette defaults.
    QTest::newRow("unreadable colours")
        << QStringList{u"ForeColour=red"_s, u"BackColour=16777216"_s} << u"ev15"_s << origin
        << false << QStringList{u"ForeColour=-2147483640"_s, u"BackColour=-2147483643"_s};
    // Positions are stored in units of 15 to the pixel: 1500 / 15 = 100 and 3000 / 15 = 200.
    // Saving multiplies by 15 again, so whole pixels survive the round trip.
    QTest::newRow("position") << QStringList{u"FormX=1500"_s, u"FormY=3000"_s} << u"ev15"_s
                              << QPoint(100, 200) << false
                              << QStringList{u"FormX=1500"_s, u"FormY=3000"_s};
    // 99999 / 15 is 6666 pixels, past the edge of the test screen. Only the axis that is out of
    // range goes back to 0; the other keeps its stored place.
    QTest::newRow("FormX beyond the screen")
        << QStringList{u"FormX=99999"_s, u"FormY=3000"_s} << u"ev15"_s << QPoint(0, 200) << false
        << QStringList{u"FormX=0"_s, u"FormY=3000"_s};
    QTest::newRow("FormY beyond the screen")
        << QStringList{u"FormX=1500"_s, u"FormY=99999"_s} << u"ev15"_s << QPoint(100, 0) << false
        << QStringList{u"FormX=1500"_s, u"FormY=0"_s};
    // Negative positions are kept, here -300 / 15 = -20 and -150 / 15 = -10. The window can be
    // dragged partly off the top left, and it comes back where it was left.
    QTest::newRow("negative position")
        << QStringList{u"FormX=-300"_s, u"FormY=-150"_s} << u"ev15"_s << QPoint(-20, -10)
        << false << QStringList{u"FormX=-300"_s, u"FormY=-150"_s};
    QTest::newRow("unreadable position")
        << QStringList{u"FormX=left"_s, u"FormY="_s} << u"ev15"_s << origin << false
        << QStringList{u"FormX=0"_s, u"FormY=0"_s};
    QTest::newRow("charhide True") << QStringList{u"charhide=True"_s} << u"ev15"_s << origin
                                   << true << QStringList{u"charhide=True"_s};
    QTest::newRow("unreadable charhide") << QStringList{u"charhide=maybe"_s} << u"ev15"_s << origin
                                         << false << QStringList{u"charhide=False"_s};
}

void TestClockWindow::restoreAndSave()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, checked);
    QFETCH(QPoint, position);
    QFETCH(bool, hide);
    QFETCH(QStringList, saved);

    Fixture f(pairs(stored));
    ClockWindow &w = f.make();
    QVERIFY(w.checkboxes());
    // Looks at all four items on each row, so a second tick left behind is caught as well. An
    // empty name in the checked column matches none of them, which means all four must be
    // unticked.
    for (const char *item : {"ev15", "ev30", "ev60", "mnu_announceoff"})
        QCOMPARE(w.menu().isChecked(QLatin1String(item)), checked == QLatin1String(item));
    QCOMPARE(w.pos(), position);
    QCOMPARE(f.state.hideAfterTalking(), hide);
    QCOMPARE(w.menu().isChecked(u"mnu_hide"_s), hide);

    w.saveSettings();
    const QMap<QString, QString> expected = pairs(saved);
    // Only the keys listed in the row are compared; the full set of ten is checked in
    // nothingStored().
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(f.settings.values.value(it.key()), it.value());
}

void TestClockWindow::characterMissing()
{
    Fixture f({{u"LastCharacter"_s, u"Peedy"_s}, {u"FormX"_s, u"1500"_s}});
    // The missing file is given in lower case while the window asks for Peedy.acs, so the
    // recording character has to match file names regardless of case.
    f.agent.missingFiles = {u"peedy.acs"_s};
    ClockWindow &w = f.make();
    QVERIFY(!w.checkboxes());
    QVERIFY(!w.startupFinished());
    QVERIFY(f.agent.trace().contains(line("Peedy", "Load", {u"Peedy"_s, u"Peedy.acs"_s})));
    // A failed load costs exactly one beep and one message box, checkboxes() returns false and
    // nothing is saved, so the stored character and position are still there for the next start.
    QCOMPARE(f.beeper.beeps, 1);
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown[0].kind, u"message"_s);
    QCOMPARE(f.dialogs.shown[0].title, u"Horavox"_s);
    QCOMPARE(f.dialogs.shown[0].text,
             u"There seems to be a problem with you character file, if this is the FIRST time "
             "using Horavox, you MUST HAVE the merlin character file, which you can download "
             "from https://horavox.example.org/ - otherwise make sure your selected character "
             "is installed properly"_s);
    QVERIFY(!f.speaker.currentcharacter());
    QVERIFY(f.settings.writes.isEmpty());
}

void TestClockWindow::characterSetterFails()
{
    Fixture f;
    ClockWindow &w = f.make();
    QStringList asked;
    // Takes over the loading of the character. Returning false has to make checkboxes() fail too,
    // and with no LastCharacter stored the name it is asked for is Merlin.
    w.setCharacterSetter([&](const QString &name) {
        asked.append(name);
        return false;
    });
    QVERIFY(!w.checkboxes());
    QCOMPARE(asked, QStringList{u"Merlin"_s});
    // The setter reports its own failure.
    QVERIFY(f.dialogs.shown.isEmpty());
    QCOMPARE(f.beeper.beeps, 0);
}

void TestClockWindow::say_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QStringList>("trace");
    // The order matters: Stop ends whatever is still going on, Show brings the character up before
    // it speaks, and the gesture follows the words.
    const QStringList spoken{line("Merlin", "Stop"), line("Merlin", "Show"),
                             line("Merlin", "Speak", {u"Hello there"_s}),
                             line("Merlin", "Play", {u"Congratulate"_s})};
    QTest::newRow("shown after") << false << spoken;
    // Hide comes last, after the gesture. The row extends a copy, because the shared list is
    // const.
    QTest::newRow("hidden after") << true << (QStringList(spoken) << line("Merlin", "Hide"));
}

void TestClockWindow::say()
{
    QFETCH(bool, hide);
    QFETCH(QStringList, trace);
    Fixture f;
    f.started();
    f.state.setHideAfterTalking(hide);
    f.speaker.say(u"Hello there"_s);
    // Compares the complete trace, so an extra call fails as well as a missing or misplaced one.
    QCOMPARE(f.agent.trace(), trace);
    QCOMPARE(f.speaker.nextgesture(), 2);
}

void TestClockWindow::gestureRotation()
{
    Fixture f(pairs({u"QuietTime=Sleep time 15 to 16"_s}), at(14, 59));
    f.started();
    // Ten utterances; the fourth falls in the quiet hour and is not spoken.
    for (int i = 0; i < 10; ++i) {
        // The quiet time runs from 15 to 16, so 15:00 is already inside it and 14:59 is still
        // outside. The clock is set on every pass, which brings it back for the fifth call.
        f.clock.setNow(i == 3 ? at(15, 0) : at(14, 59));
        f.speaker.say(u"word %1"_s.arg(i));
    }
    // Ten calls but nine gestures: the call with i = 3 falls at 15:00 and adds neither speech nor
    // a Play.
    QCOMPARE(f.plays(), (QStringList{u"Congratulate"_s, u"Confused"_s, u"Decline"_s,
                                     u"DoMagic1"_s, u"Explain"_s, u"Greet"_s, u"LookDown"_s,
                                     u"Pleased"_s, u"Read"_s}));
    QVERIFY(!f.agent.trace().contains(line("Merlin", "Speak", {u"word 3"_s})));
    // After these ten calls the rotation stands at 1 again, so the next call starts over with
    // Congratulate.
    QCOMPARE(f.speaker.nextgesture(), 1);
    f.speaker.say(u"again"_s);
    QCOMPARE(f.plays().last(), u"Congratulate"_s);
}

void TestClockWindow::quietSaytime()
{
    Fixture f(pairs({u"QuietTime=Sleep time 23 to 07"_s}), at(14, 0));
    ClockWindow &w = f.started();
    f.clock.setNow(at(23, 30));
    w.saytime();
    // The beep isn't subject to the quiet hours, only the speech is. A silenced saytime() also
    // leaves the gesture number where it was.
    QCOMPARE(f.beeper.beeps, 1);
    QVERIFY(f.agent.trace().isEmpty());
    QCOMPARE(f.speaker.nextgesture(), 1);
    // 07:00 is the first moment outside "23 to 07": the starting hour is quiet, the ending hour is
    // not. The announcement still says 2, from the 14:00 on the face, and not 7 from the clock.
    f.clock.setNow(at(7, 0));
    w.saytime();
    QCOMPARE(f.beeper.beeps, 2);
    // The face still shows the time of its last tick.
    QVERIFY(f.agent.trace().contains(line("Merlin", "Speak", {u"The time is 2 O clock "_s})));
}

void TestClockWindow::sayWithoutCharacter()
{
    Fixture f;
    f.make();
    f.speaker.say(u"nobody hears this"_s);
    f.speaker.say(u"nor this"_s);
    // The gesture number moves on even when there is no character to play it: two calls take it
    // from 1 to 3.
    QCOMPARE(f.speaker.nextgesture(), 3);
    QVERIFY(f.agent.trace().isEmpty());
}

void TestClockWindow::tickOnClockJump()
{
    Fixture f({}, at(14, 14, 30));
    ClockWindow &w = f.started();
    // The watch is found as a child object of the window, and its signal is emitted by hand below,
    // so the test doesn't depend on how a jump is detected.
    auto *watch = w.findChild<WallClockWatch *>();
    QVERIFY(watch);
    // Woken an hour later: the face is right at once, not at the next timer shot.
    f.clock.jump(3600 * 1000);
    Q_EMIT watch->jumped();
    QCOMPARE(w.lab_time()->text(), u"15:14"_s);
    // An hour on it is 15:14:30, so 30 seconds are left plus the 250 ms margin, at most 30250. The
    // lower bound allows for real time passing, since the timer runs on real time while the manual
    // clock stands still.
    QVERIFY(w.clockTimer().remainingTime() > 20000 && w.clockTimer().remainingTime() <= 30250);
}

void TestClockWindow::tick()
{
    Fixture f(pairs({u"AlarmTime=Alarm set for 14:30"_s}), at(14, 14, 30));
    ClockWindow &w = f.started();
    QSignalSpy alarms(&w, &ClockWindow::alarmDue);
    // Armed for just after the next minute begins, from the clock.
    QVERIFY(w.clockTimer().isActive());
    QVERIFY(w.clockTimer().isSingleShot());
    QVERIFY(w.clockTimer().remainingTime() > 20000 && w.clockTimer().remainingTime() <= 30250);

    // 250 ms into the minute is when the timer would fire. 14:15 is a quarter hour, so this tick
    // beeps and speaks; the alarm, set for 14:30, stays silent.
    f.clock.setNow(at(14, 15, 0, 250));
    w.clock_Timer();
    QCOMPARE(w.lab_time()->text(), u"14:15"_s);
    QCOMPARE(f.beeper.beeps, 1);
    QVERIFY(f.agent.trace().contains(
        line("Merlin", "Speak", {u"The time is 15 minutes past 2"_s})));
    QCOMPARE(alarms.size(), 0);

    f.agent.clear();
    f.clock.setNow(at(14, 16, 0, 250));
    w.clock_Timer();
    QCOMPARE(w.lab_time()->text(), u"14:16"_s);
    QVERIFY(f.agent.trace().isEmpty());
    // A second tick within 14:16 changes nothing on the face but arms the timer again from the
    // clock: 40 seconds are left after 14:16:20, so at most 40250 ms.
    f.clock.setNow(at(14, 16, 20));
    w.clock_Timer();
    QVERIFY(w.clockTimer().remainingTime() > 30000 && w.clockTimer().remainingTime() <= 40250);

    // Suspended over the alarm minute: it fires once at the next tick, unannounced.
    f.clock.setNow(at(14, 40, 12));
    w.clock_Timer();
    QCOMPARE(w.lab_time()->text(), u"14:40"_s);
    // The alarm at 14:30 lies between the last tick at 14:16 and this one at 14:40, so it is due
    // now. The 14:30 announcement is not made up for, and 14:40 is no quarter hour.
    QCOMPARE(alarms.size(), 1);
    QVERIFY(f.agent.trace().isEmpty());
    // Ticking again at the same time must not raise the alarm twice.
    w.clock_Timer();
    QCOMPARE(alarms.size(), 1);
}

void TestClockWindow::tickDuringStartup()
{
    Fixture f(pairs({u"AlarmTime=Alarm set for 14:15"_s}), at(14, 14, 58));
    ClockWindow &w = f.make();
    QSignalSpy alarms(&w, &ClockWindow::alarmDue);
    // The character is not there yet: the face follows, the rest waits.
    f.clock.setNow(at(14, 15, 0, 250));
    // Before checkboxes() has finished, a tick only updates the face. The alarm and the
    // announcement for 14:15 must not be lost, though; they are checked for below.
    w.clock_Timer();
    QCOMPARE(w.lab_time()->text(), u"14:15"_s);
    QCOMPARE(alarms.size(), 0);
    QCOMPARE(f.beeper.beeps, 0);

    // checkboxes at 14:15:03: the character is loaded first, then the tick runs.
    bool loadedWhenDue = false;
    // Records whether the character was present at the moment of the signal. Checking after
    // checkboxes() returns would not show which came first.
    connect(&w, &ClockWindow::alarmDue, this, [&] { loadedWhenDue = bool(f.speaker.currentcharacter()); });
    f.clock.setNow(at(14, 15, 3));
    QVERIFY(w.checkboxes());
    QCOMPARE(alarms.size(), 1);
    QVERIFY(loadedWhenDue);
    const QStringList trace = f.agent.trace();
    const auto load = trace.indexOf(line("Merlin", "Load", {u"Merlin"_s, u"Merlin.acs"_s}));
    const auto speak = trace.indexOf(line("Merlin", "Speak", {u"The time is 15 minutes past 2"_s}));
    QVERIFY(load >= 0);
    QVERIFY(speak > load);
}

void TestClockWindow::aWeekOfTicks()
{
    // Every quarter hour announced, 23:00 to 07:00 quiet, the alarm at 07:05;
    // a week of minutes, each ticked when the timer would fire.
    Fixture f(pairs({u"Announce=15"_s, u"QuietTime=Sleep time 23 to 07"_s, u"AlarmTime=Alarm set for 07:05"_s}),
              QDateTime(QDate(2026, 12, 14), QTime(0, 0, 30)));
    ClockWindow &w = f.started();
    QSignalSpy alarms(&w, &ClockWindow::alarmDue);
    int spoken = 0;
    int beeps = 0;
    int alarmsSeen = 0;
    QList<QDate> alarmDays;
    for (int minute = 0; minute < 7 * 24 * 60; ++minute) {
        f.clock.advance(MinuteTicker::msUntilNextMinute(f.clock.now()));
        f.agent.clear();
        w.clock_Timer();
        const QTime t = f.clock.now().time();
        const bool due = t.minute() % 15 == 0;
        const bool quiet = t.hour() >= 23 || t.hour() < 7;
        const auto speaks = std::count_if(f.agent.trace().cbegin(), f.agent.trace().cend(), [](const QString &l) {
            return l.contains(u" Speak "_s) && l.contains(u"the time is"_s, Qt::CaseInsensitive);
        });
        QVERIFY2(speaks == (due && !quiet ? 1 : 0), qPrintable(f.clock.now().toString() + f.agent.trace().join(u'|')));
        spoken += int(speaks);
        beeps += due ? 1 : 0;
        QCOMPARE(f.beeper.beeps, beeps);
        if (alarms.size() > alarmsSeen) {
            alarmsSeen = int(alarms.size());
            QCOMPARE(t, QTime(7, 5, 0, 250));
            alarmDays.append(f.clock.now().date());
        }
    }
    QCOMPARE(spoken, 7 * 16 * 4);
    QCOMPARE(alarmDays.size(), 7);
    for (int d = 0; d < 7; ++d)
        QCOMPARE(alarmDays[d], QDate(2026, 12, 14).addDays(d));

    // Ten thousand utterances more leave nothing behind.
    auto sayMany = [&](int n) {
        for (int i = 0; i < n; ++i) {
            f.speaker.say(u"The time is 15 minutes past 2"_s);
            f.agent.clear();
        }
    };
    sayMany(1000);
    [[maybe_unused]] const qint64 before = test::residentKiB();
    const auto children = w.findChildren<QObject *>().size();
    sayMany(10000);
    QCOMPARE(w.findChildren<QObject *>().size(), children);
    QCOMPARE(f.agent.recording(u"Merlin"_s)->pending(), 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Freed memory is held back under the address sanitizer; elsewhere RSS stays put.
    const qint64 grown = test::residentKiB() - before;
    QVERIFY2(grown < 1024, qPrintable(u"%1 KiB more"_s.arg(grown)));
#endif
}

void TestClockWindow::colours()
{
    Fixture f;
    ClockWindow &w = f.started();
    // One answer for each time the dialog opens, in order: red, cancelled, blue.
    f.dialogs.colours = {QColor(255, 0, 0), std::nullopt, QColor(0, 0, 255)};

    w.menu().item(u"mnu_forecolour"_s)->trigger();
    QCOMPARE(f.state.foreColour(), 255);
    QCOMPARE(w.lab_time()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Cancelling changes nothing.
    w.menu().item(u"mnu_bakcolour"_s)->trigger();
    QCOMPARE(f.state.backColour(), kWindowColour);
    // The dialog starts from the colour confirmed last, whichever item it was.
    w.menu().item(u"mnu_bakcolour"_s)->trigger();
    QCOMPARE(f.dialogs.shown.size(), 3);
    // The dialog's recorded text is the colour it opened with. The second dialog was cancelled, so
    // the third still opens with the red chosen for the foreground.
    QCOMPARE(f.dialogs.shown[2].text, u"#ff0000"_s);
    // Red is the lowest byte and blue the highest, so pure red is 255 and pure blue is 255 * 65536
    // = 16711680.
    QCOMPARE(f.state.backColour(), 16711680);
    QCOMPARE(w.lab_time()->palette().color(QPalette::Window), QColor(0, 0, 255));

    w.saveSettings();
    QCOMPARE(f.settings.values.value(u"ForeColour"_s), u"255"_s);
    QCOMPARE(f.settings.values.value(u"BackColour"_s), u"16711680"_s);
}

void TestClockWindow::drag()
{
    Fixture f;
    ClockWindow &w = f.started();
    w.move(300, 200);
    QLabel *face = w.lab_time();
    sendMouse(face, QEvent::MouseButtonPress, Qt::LeftButton, {10, 5}, Qt::LeftButton);
    // 40 right and 30 down, then off the top-left of the screen: no bounds.
    const QPoint grabbed = face->mapToGlobal(QPoint(10, 5));
    QMouseEvent move1(QEvent::MouseMove, QPointF(50, 35), QPointF(grabbed + QPoint(40, 30)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(face, &move1);
    QCOMPARE(w.pos(), QPoint(340, 230));
    QMouseEvent move2(QEvent::MouseMove, QPointF(0, 0), QPointF(-100, -50), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(face, &move2);
    // The window keeps the pointer at the spot where it was grabbed: (-100, -50) less the grip at
    // (10, 5) gives (-110, -55).
    QCOMPARE(w.pos(), QPoint(-110, -55));
    // The middle button's release ends the drag too.
    sendMouse(face, QEvent::MouseButtonRelease, Qt::MiddleButton, {10, 5}, Qt::LeftButton);
    QMouseEvent move3(QEvent::MouseMove, QPointF(5, 5), QPointF(400, 400), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(face, &move3);
    // This move still reports the left button as held, so the window stays put only because the
    // drag was ended by the release before it.
    QCOMPARE(w.pos(), QPoint(-110, -55));

    w.saveSettings();
    // -110 * 15 = -1650 and -55 * 15 = -825: a position off the screen is saved as it is, not
    // clamped.
    QCOMPARE(f.settings.values.value(u"FormX"_s), u"-1650"_s);
    QCOMPARE(f.settings.values.value(u"FormY"_s), u"-825"_s);
}

void TestClockWindow::rightButton()
{
    Fixture f;
    ClockWindow &w = f.started();
    w.move(300, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel *face = w.lab_time();
    QSignalSpy requested(&w, &ClockWindow::faceMenuRequested);

    // A right press starts no drag.
    sendMouse(face, QEvent::MouseButtonPress, Qt::RightButton, {20, 10}, Qt::RightButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 10), QPointF(face->mapToGlobal(QPoint(60, 10))),
                     Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(face, &move);
    QCOMPARE(w.pos(), QPoint(300, 200));

    // Its release pops the menu up centred on the pointer; the popup call returns when it closes.
    QRect popupGeometry;
    // Has to be scheduled before the release is sent. The popup runs its own event loop inside
    // that call, and this shot, fired from that loop, records the geometry and closes the menu so
    // that the call can return.
    QTimer::singleShot(100, this, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popupGeometry = popup->geometry();
            popup->close();
        }
    });
    const QPoint pointer = face->mapToGlobal(QPoint(20, 10));
    sendMouse(face, QEvent::MouseButtonRelease, Qt::RightButton, {20, 10}, Qt::NoButton);
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested[0][0].toPoint(), pointer);
    // A default QRect is invalid, so this fails if no popup was open when the shot fired.
    QVERIFY(popupGeometry.isValid());
    QVERIFY2(qAbs(popupGeometry.center().x() - pointer.x()) <= 1,
             qPrintable(u"%1 vs %2"_s.arg(popupGeometry.center().x()).arg(pointer.x())));
    // Centred on the pointer sideways only; the menu's top edge is level with the pointer.
    QCOMPARE(popupGeometry.top(), pointer.y());
}

void TestClockWindow::doubleClick()
{
    Fixture f({}, at(9, 1, 20));
    ClockWindow &w = f.started();
    QSignalSpy spy(&w, &ClockWindow::faceDoubleClicked);
    sendMouse(w.lab_time(), QEvent::MouseButtonDblClick, Qt::LeftButton, {10, 10}, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(f.beeper.beeps, 1);
    QVERIFY(f.agent.trace().contains(line("Merlin", "Speak", {u"The time is 1 minute past 9"_s})));
}

void TestClockWindow::accessibleNames()
{
    Fixture f({}, at(14, 14, 30));
    ClockWindow &w = f.started();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(test::unnamedAccessibles(&w), QStringList());
    QCOMPARE(test::unnamedAccessibles(w.menu().popup()), QStringList());
    for (const char *sub : {"mnu_cust", "mnu_character", "alarm", "mnu_funny", "mnu_colour"})
        QCOMPARE(test::unnamedAccessibles(w.menu().submenu(QLatin1String(sub))), QStringList());
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&w);
    QCOMPARE(window->text(QAccessible::Name), u"Horavox clock"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(w.menu().popup())->text(QAccessible::Name),
             u"Horavox"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(w.menu().submenu(u"mnu_cust"_s))
                 ->text(QAccessible::Name),
             u"Announce"_s);

    // The face is named by the time it shows, and says so when the time changes.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w.lab_time());
    QCOMPARE(face->text(QAccessible::Name), u"14:14"_s);
    QVERIFY(!face->text(QAccessible::Description).isEmpty());
    // Starts listening before the tick, so that the one name change at 14:15 is counted.
    test::AccessibleEvents events;
    QVERIFY(events.active);
    f.clock.setNow(at(14, 15, 0, 20));
    w.clock_Timer();
    QCOMPARE(face->text(QAccessible::Name), u"14:15"_s);
    QCOMPARE(events.count(QAccessible::NameChanged, w.lab_time()), 1);
    // A tick in the same minute changes nothing.
    w.clock_Timer();
    QCOMPARE(events.count(QAccessible::NameChanged, w.lab_time()), 1);
}

void TestClockWindow::keyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<bool>("says");
    QTest::addColumn<QPoint>("moves");
    QTest::newRow("Menu") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << true << false << QPoint();
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << false << QPoint();
    // The counterpart of Shift+F10: without Shift the key must do nothing, just as Ctrl+Space must
    // not speak although Space does.
    QTest::newRow("F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers() << false << false << QPoint();
    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << true << QPoint();
    // Keys on the keypad arrive with KeypadModifier set, so the handler can't simply insist on no
    // modifiers at all.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << true << QPoint();
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false << true << QPoint();
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << false << QPoint();
    // An arrow key moves the window by 10 pixels, and with Shift held by 1 for fine placing.
    QTest::newRow("Left") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << false << false << QPoint(-10, 0);
    QTest::newRow("Shift+Down") << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << false << QPoint(0, 1);
}

void TestClockWindow::keyboard()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, menu);
    QFETCH(bool, says);
    QFETCH(QPoint, moves);
    Fixture f({}, at(9, 1, 20));
    ClockWindow &w = f.started();
    w.move(300, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.focusPolicy(), Qt::StrongFocus);
    QSignalSpy requested(&w, &ClockWindow::faceMenuRequested);
    QRect popupGeometry;
    QTimer::singleShot(100, this, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popupGeometry = popup->geometry();
            popup->close();
        }
    });
    QTest::keyClick(&w, Qt::Key(key), modifiers);
    QCOMPARE(requested.size(), menu ? 1 : 0);
    QCOMPARE(popupGeometry.isValid(), menu);
    if (menu) {
        // Below the face, centred on it.
        QCOMPARE(popupGeometry.top(), w.mapToGlobal(QPoint(0, w.height())).y());
        QVERIFY(qAbs(popupGeometry.center().x() - w.geometry().center().x()) <= 1);
    }
    QCOMPARE(f.agent.trace().contains(line("Merlin", "Speak", {u"The time is 1 minute past 9"_s})), says);
    QCOMPARE(f.beeper.beeps, says ? 1 : 0);
    // Checked on every row, so keys that speak or open the menu must also leave the window where
    // it is.
    QCOMPARE(w.pos(), QPoint(300, 200) + moves);
}

void TestClockWindow::exitSaves()
{
    Fixture f;
    ClockWindow &w = f.started();
    w.show();
    QSignalSpy unloaded(&w, &ClockWindow::unloaded);
    w.menu().item(u"mnu_exit"_s)->trigger();
    QCOMPARE(unloaded.size(), 1);
    QVERIFY(!w.isVisible());
    // One write for each of the ten saved settings. Closing a second time must keep the count at
    // ten and must not emit unloaded again.
    QCOMPARE(f.settings.writes.size(), 10);
    QCOMPARE(f.settings.values.value(u"StartupMessage"_s), u"Welcome to Horavox"_s);
    // A second close (a signal or the session ending after Exit) saves nothing more.
    w.close();
    QCOMPARE(unloaded.size(), 1);
    QCOMPARE(f.settings.writes.size(), 10);
}

// A save that fails is said in a message box when the user ended the
// program (Exit, or the character's exit command), and never when a signal
// or the session ending closed the window: no one would read it.
void TestClockWindow::failedSaveIsShownOnlyToTheUser_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Exit") << true;
    QTest::newRow("closed otherwise") << false;
}

void TestClockWindow::failedSaveIsShownOnlyToTheUser()
{
    QFETCH(bool, fromMenu);
    Fixture f;
    ClockWindow &w = f.started();
    w.show();
    // Set only after start-up, so the failure concerns nothing but the save on closing.
    f.settings.syncFailure = u"/home/ann/.config/Horavox/Horavox.conf: No space left on device"_s;
    QSignalSpy failed(&w, &ClockWindow::saveFailed);
    if (fromMenu)
        w.menu().item(u"mnu_exit"_s)->trigger();
    else
        w.close();
    // The signal is emitted both ways and carries the store's reason; only the message box depends
    // on how the window was closed.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), f.settings.syncFailure);
    QCOMPARE(f.dialogs.shown.size(), fromMenu ? 1 : 0);
    if (fromMenu) {
        QCOMPARE(f.dialogs.shown[0].title, u"Horavox"_s);
        QVERIFY(f.dialogs.shown[0].text.contains(f.settings.syncFailure));
    }
    // A failed save doesn't keep the window open.
    QVERIFY(!w.isVisible());
}

void TestClockWindow::menuFollowsState()
{
    Fixture f;
    ClockWindow &w = f.started();
    w.show();
    MenuTree &menu = w.menu();
    // The model changes, the menu and the label follow.
    f.state.setAlarmCaption(u"Alarm set for  7:05"_s);
    f.state.setAlarmMessageCaption(u"Alarm message = Tea & cake"_s);
    f.state.setSilenceCaption(u"Sleep time 23 to 07"_s);
    f.state.setAnnounce(Announce::Off);
    f.state.setHideAfterTalking(true);
    f.state.setBackColour(255);
    QCOMPARE(menu.caption(u"mnuAlarm"_s), u"Alarm set for  7:05"_s);
    QCOMPARE(menu.caption(u"mnu_alarmmessage"_s), u"Alarm message = Tea & cake"_s);
    // Qt takes a single "&" in an action's text as a shortcut marker, so it is doubled there,
    // while caption() gives back the text as it was set.
    QCOMPARE(menu.item(u"mnu_alarmmessage"_s)->text(), u"Alarm message = Tea && cake"_s);
    QCOMPARE(menu.caption(u"mnu_sleep"_s), u"Sleep time 23 to 07"_s);
    for (const char *item : {"ev15", "ev30", "ev60"})
        QVERIFY(!menu.isChecked(QLatin1String(item)));
    QVERIFY(menu.isChecked(u"mnu_announceoff"_s));
    QVERIFY(menu.isChecked(u"mnu_hide"_s));
    QCOMPARE(w.lab_time()->palette().color(QPalette::Window), QColor(255, 0, 0));
    f.state.setPosition(QPointF(1500, 3000));
    // The same 15 to 1 scale as in the stored settings: 1500 and 3000 become 100 and 200 pixels.
    QCOMPARE(w.pos(), QPoint(100, 200));

    // The menu's items change the model; the tick and say read it.
    menu.item(u"ev30"_s)->trigger();
    QCOMPARE(f.state.announce(), Announce::Every30);
    QVERIFY(menu.isChecked(u"ev30"_s));
    QVERIFY(!menu.isChecked(u"mnu_announceoff"_s));
    f.clock.setNow(at(23, 30, 0, 250));
    w.clock_Timer();
    // 23:30 is due under the half-hour setting just chosen but lies in the quiet time set above: a
    // beep and no speech. This shows that the tick uses the current state, not the one from
    // start-up.
    QCOMPARE(f.beeper.beeps, 1);
    QVERIFY(f.agent.trace().isEmpty());
    // With the quiet time taken away the same moment is no longer silent, so the next call speaks
    // without the clock having moved.
    f.state.setSilenceCaption(u"Sleep time not set"_s);
    f.speaker.say(u"now"_s);
    QVERIFY(f.agent.trace().contains(line("Merlin", "Speak", {u"now"_s})));
    // Dragging is the window's move: the model's position follows.
    w.move(20, 30);
    // 20 * 15 = 300 and 30 * 15 = 450, the reverse of the conversion above.
    QCOMPARE(f.state.position(), QPointF(300, 450));
}

// Supplies main() with the application object the widgets need. The moc include below is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestClockWindow)
#include "tst_clockwindow.moc"
