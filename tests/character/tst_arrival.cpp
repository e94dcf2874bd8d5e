// A minute that falls due while the character is still arriving (at start-up,
// or after a character change) is announced once it stands at the clock.
#include "core/startup.h"
#include "rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace horavox;
using test::charactersetLines;
using test::line;
using test::sayLines;

namespace {
const QString kMerlin = QStringLiteral("Merlin");
// Where the rig's placement puts the character beside a clock at (96, 200).
const QPoint kAtClock(188, 120);

QStringList withHide(QStringList lines, bool hide)
{
    if (hide)
        lines << line(kMerlin, "Hide");
    return lines;
}

// The program's start-up with the character host on the clock window.
struct StartRig
{
    explicit StartRig(const QDateTime &start) : doubles(start)
    {
        agent.queueRequests = true;
        settings.values = {{u"FormX"_qs, u"1440"_qs}, {u"FormY"_qs, u"3000"_qs}};
    }

    // Runs start-up to its end; the clock window's tick is driven by hand.
    void runStartup(qint64 tickAfterWindowMs)
    {
        startup.start();
        after(core::Startup::kSplashMs);
        QVERIFY(startup.clockWindow());
        after(tickAfterWindowMs);
        startup.clockWindow()->clock_Timer();
        after(core::Startup::kWaitMs - tickAfterWindowMs);
        QCOMPARE(startup.phase(), core::Startup::Phase::Running);
    }

    void after(qint64 ms)
    {
        clock.advance(ms);
        QTest::qWait(60);
    }

    std::shared_ptr<test::RecordingCharacter> merlin() const { return agent.recording(kMerlin); }

    test::TestServices doubles;
    test::ManualClock &clock = doubles.clock;
    test::MemorySettingsStore &settings = doubles.settings;
    test::RecordingControl &agent = doubles.agent;
    test::CountingBeeper &beeper = doubles.beeper;
    const core::Services &services = doubles.services;
    character::CharacterHost *host = nullptr;
    core::Startup startup{clock, [this] {
        auto *window = new core::ClockWindow(services);
        host = new character::CharacterHost(services, *window,
                                            {{}, [] { return test::kScreenTwips; }}, window);
        window->setCharacterSetter([this](const QString &name) { return host->characterset(name); });
        return window;
    }};
};
} // namespace

class TestArrival : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startTwoSecondsBeforeTheQuarter_data();
    void startTwoSecondsBeforeTheQuarter();
    void alarmInTheMinuteTheClockCame_data();
    void alarmInTheMinuteTheClockCame();
    void doubleClickDuringTheWalkGoesFirst();
    void characterChange();
};

void TestArrival::startTwoSecondsBeforeTheQuarter_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("announcement") << false << false;
    QTest::newRow("announcement, hide after talking") << true << false;
    QTest::newRow("announcement and alarm") << false << true;
}

void TestArrival::startTwoSecondsBeforeTheQuarter()
{
    QFETCH(bool, hide);
    QFETCH(bool, alarm);
    // The clock window comes at 14:14:59; the quarter begins during the wait.
    StartRig rig(QDateTime(QDate(2026, 12, 17), QTime(14, 14, 56)));
    if (hide)
        rig.settings.values.insert(u"charhide"_qs, u"True"_qs);
    if (alarm)
        rig.settings.values.insert(u"AlarmTime"_qs, u"Alarm set for 14:15"_qs);
    rig.runStartup(1100);
    if (QTest::currentTestFailed())
        return;
    QSignalSpy alarms(rig.startup.clockWindow(), &core::ClockWindow::alarmDue);

    // The character comes, greets and walks; nothing cuts it short.
    const QStringList arrival =
        QStringList{line(kMerlin, "Load", {kMerlin, u"Merlin.acs"_qs})}
        + charactersetLines(kMerlin, u"good afternoon, Nobody"_qs, kAtClock.x(), kAtClock.y(),
                            hide);
    QCOMPARE(rig.agent.trace(), arrival);
    QCOMPARE(rig.beeper.beeps, 0);
    QCOMPARE(alarms.size(), 0);

    // Once it stands at the clock (and has hidden, when asked), it speaks.
    rig.merlin()->finishRequests();
    QCOMPARE(rig.merlin()->position(), kAtClock);
    QTest::qWait(20);
    QCOMPARE(rig.agent.trace().mid(arrival.size()),
             withHide(sayLines(kMerlin, u"The time is 15 minutes past 2"_qs), hide));
    QCOMPARE(rig.beeper.beeps, 1);
    QCOMPARE(alarms.size(), alarm ? 1 : 0);

    // Exactly once: neither the end of the announcement nor a later tick in
    // the same minute says it again.
    rig.merlin()->finishRequests();
    rig.after(30000);
    rig.startup.clockWindow()->clock_Timer();
    rig.merlin()->finishRequests();
    QTest::qWait(20);
    QCOMPARE(rig.beeper.beeps, 1);
    QCOMPARE(alarms.size(), alarm ? 1 : 0);
    QCOMPARE(rig.merlin()->position(), kAtClock);
    QCOMPARE(rig.merlin()->shown(), !hide);
}

void TestArrival::alarmInTheMinuteTheClockCame_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<bool>("tickDuringStartup");
    QTest::addColumn<bool>("fires");
    // The window comes 3 s after the start, start-up ends 2 s later.
    QTest::newRow("start-up within the alarm minute") << QTime(7, 5, 0) << false << true;
    // The window comes at 07:05:59; the next minute begins during the wait.
    QTest::newRow("start-up ends in the next minute") << QTime(7, 5, 56) << true << true;
    QTest::newRow("window comes after the alarm minute") << QTime(7, 5, 58) << true << false;
}

void TestArrival::alarmInTheMinuteTheClockCame()
{
    QFETCH(QTime, start);
    QFETCH(bool, tickDuringStartup);
    QFETCH(bool, fires);
    StartRig rig(QDateTime(QDate(2026, 12, 17), start));
    rig.settings.values.insert(u"AlarmTime"_qs, u"Alarm set for 07:05"_qs);
    std::optional<QSignalSpy> due;
    QObject::connect(&rig.startup, &core::Startup::clockWindowShown, [&] {
        due.emplace(rig.startup.clockWindow(), &core::ClockWindow::alarmDue);
    });
    if (tickDuringStartup) {
        rig.runStartup(1100);
    } else {
        rig.startup.start();
        rig.after(core::Startup::kSplashMs);
        rig.after(core::Startup::kWaitMs);
    }
    QCOMPARE(rig.startup.phase(), core::Startup::Phase::Running);
    QVERIFY(due);

    // Not while the character comes, greets and walks: nothing cuts that short.
    QCOMPARE(due->size(), 0);
    QCOMPARE(rig.agent.trace().count(line(kMerlin, "Stop")), 0);

    // Once it stands at the clock the alarm sounds, and only once.
    rig.merlin()->finishRequests();
    QTest::qWait(20);
    QCOMPARE(due->size(), fires ? 1 : 0);
    rig.after(20000);
    rig.startup.clockWindow()->clock_Timer();
    rig.merlin()->finishRequests();
    QTest::qWait(20);
    QCOMPARE(due->size(), fires ? 1 : 0);
    // No announcement for the minute of the greeting.
    QCOMPARE(rig.beeper.beeps, 0);
}

void TestArrival::doubleClickDuringTheWalkGoesFirst()
{
    StartRig rig(QDateTime(QDate(2026, 12, 17), QTime(14, 14, 56)));
    rig.runStartup(1100);
    core::ClockWindow *window = rig.startup.clockWindow();
    QVERIFY(window);
    QCOMPARE(rig.beeper.beeps, 0);

    // The user's own request cuts the walk, as any utterance does; the held
    // announcement waits behind it instead of cutting it off in turn.
    rig.agent.clear();
    window->saytime();
    QTest::qWait(20);
    QCOMPARE(rig.agent.trace(), sayLines(kMerlin, u"The time is 15 minutes past 2"_qs));
    rig.merlin()->finishRequests();
    QTest::qWait(20);
    QCOMPARE(rig.beeper.beeps, 2);
    QCOMPARE(rig.agent.trace().count(line(kMerlin, "Stop")), 2);
}

void TestArrival::characterChange()
{
    StartRig rig(QDateTime(QDate(2026, 12, 17), QTime(14, 29, 0)));
    rig.settings.values.insert(u"Announce"_qs, u"30"_qs);
    rig.runStartup(1100);
    core::ClockWindow *window = rig.startup.clockWindow();
    QVERIFY(window);
    rig.merlin()->finishRequests();
    QTest::qWait(20);
    QCOMPARE(rig.beeper.beeps, 0);

    // Another character is chosen just before half past; its walk is under way
    // when the minute comes.
    rig.clock.setNow(QDateTime(QDate(2026, 12, 17), QTime(14, 29, 58)));
    const QString peedy = u"Peedy"_qs;
    QVERIFY(rig.agent.Characters().Load(peedy, u"Peedy.acs"_qs));
    QVERIFY(rig.host->characterset(peedy));
    rig.agent.clear();
    rig.after(2300);
    window->clock_Timer();
    QTest::qWait(20);
    QVERIFY2(rig.agent.trace().isEmpty(), qPrintable(rig.agent.trace().join(u'\n')));

    rig.agent.recording(peedy)->finishRequests();
    QTest::qWait(20);
    QCOMPARE(rig.agent.trace(), sayLines(peedy, u"The time is half past 2"_qs));
    QCOMPARE(rig.agent.recording(peedy)->position(), kAtClock);
    QCOMPARE(rig.beeper.beeps, 1);
}

QTEST_MAIN(TestArrival)
#include "tst_arrival.moc"
