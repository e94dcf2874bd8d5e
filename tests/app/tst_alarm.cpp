// The alarm in the real program, with the wall clock set by faketime, and
// the dialogs left open when the program ends.
#include "tests/app/session.h"

using namespace horavox::test;

namespace {

// Starts the program under faketime from `start`, with the requests to the
// character logged on its standard error.
void launchAt(Session &s, const QString &start)
{
    QProcessEnvironment env = s.environment(true);
    env.insert(u"QT_LOGGING_RULES"_s, u"horavox.agent.debug=true"_s);
    env.insert(u"TZ"_s, u"UTC"_s);
    // Only the wall clock moves; timers keep the real monotonic clock.
    env.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s);
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(HORAVOX_LIBFAKETIME));
    // A sanitizer build wants its runtime first; the preloaded clock comes first here.
    env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);
    env.insert(u"FAKETIME"_s, u"@"_s + start);
    QProcess &p = s.program();
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(HORAVOX_BINARY), {});
    QVERIFY(p.waitForStarted(appearWithinMs()));
}

// Waits until the clock window stands at the stored position (start-up done).
bool started(Session &s)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        if (const auto clock = find(s.windows(), kClock);
            clock && clock->geometry.topLeft() == QPoint(100, 200))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// A run with no alarm, after start-up, with the clock window at (100, 200).
void startPlain(Session &s)
{
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\nAnnounce=90\n");
    s.launch(true);
    QVERIFY2(started(s), "start-up did not finish");
    QTest::qWait(500);
}

bool dialogShown(const Session &s, const QString &title)
{
    QByteArray out;
    return s.xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + title + u"$"_s}, &out)
        && !out.trimmed().isEmpty();
}

// Right button on the clock face, then these keys in the popup menu.
void menuKeys(Session &s, const QStringList &keys)
{
    QVERIFY(s.xdotool({u"mousemove"_s, u"150"_s, u"220"_s, u"click"_s, u"3"_s}));
    QTest::qWait(800);
    for (const QString &k : keys) {
        QVERIFY(s.xdotool({u"key"_s, k}));
        QTest::qWait(250);
    }
}

const QStringList kSilenceTimes{u"Down"_s, u"Down"_s, u"Down"_s, u"Return"_s};
const QStringList kAlarmTime{u"Down"_s, u"Down"_s, u"Down"_s, u"Down"_s, u"Right"_s, u"Return"_s};

} // namespace

class TestAlarm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storedAlarmFiresOnce();
    void dialogOpenAtSigterm();
    void dialogOpenAtExit();
};

void TestAlarm::storedAlarmFiresOnce()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\nAnnounce=90\n"
            "AlarmTime=Alarm set for 07:05\nAlarmMessage=Alarm message = Rise and shine\n");
    launchAt(s, u"2026-12-17 07:04:52"_s);
    QByteArray err;
    QElapsedTimer t;
    t.start();
    const QByteArray spoken = R"(Speak ["Rise and shine"])";
    while (t.elapsed() < 25000 && !err.contains(spoken)) {
        s.program().waitForReadyRead(200);
        err += s.program().readAllStandardError();
    }
    QVERIFY2(err.contains(spoken), err.right(2000).constData());
    QTest::qWait(300);
    err += s.program().readAllStandardError();
    const qsizetype at = err.indexOf(spoken);
    QVERIFY(err.indexOf(R"(Play ["pleased"])", at) > at);
    QCOMPARE(err.count(spoken), 1);

    ::kill(pid_t(s.program().processId()), SIGTERM);
    QVERIFY(s.program().waitForFinished(appearWithinMs()));
    QCOMPARE(s.program().exitCode(), 0);
    QSettings saved(s.settingsFile(), QSettings::IniFormat);
    QCOMPARE(saved.value(u"Data/AlarmTime"_s).toString(), u"Alarm not set"_s);
    QCOMPARE(saved.value(u"Data/AlarmMessage"_s).toString(), u"Alarm message = Rise and shine"_s);
}

void TestAlarm::dialogOpenAtSigterm()
{
    Session s;
    startPlain(s);
    if (QTest::currentTestFailed())
        return;

    // Closing a dialog by itself does not end the program.
    menuKeys(s, kSilenceTimes);
    QTRY_VERIFY_WITH_TIMEOUT(dialogShown(s, u"Sleep Time Settings"_s), appearWithinMs());
    QVERIFY(s.xdotool({u"key"_s, u"Escape"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(!dialogShown(s, u"Sleep Time Settings"_s), appearWithinMs());
    QTest::qWait(500);
    QCOMPARE(s.program().state(), QProcess::Running);

    // Open again, type something, and end the program from outside.
    menuKeys(s, kSilenceTimes);
    QTRY_VERIFY_WITH_TIMEOUT(dialogShown(s, u"Sleep Time Settings"_s), appearWithinMs());
    QVERIFY(s.xdotool({u"type"_s, u"23"_s}));
    ::kill(pid_t(s.program().processId()), SIGTERM);
    QVERIFY(s.program().waitForFinished(appearWithinMs()));
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program().exitCode(), 0);
    const QString saved = QString::fromUtf8(s.stored());
    QVERIFY2(saved.contains(u"QuietTime=Sleep time not set\n"_s), qPrintable(saved));
}

void TestAlarm::dialogOpenAtExit()
{
    Session s;
    startPlain(s);
    if (QTest::currentTestFailed())
        return;
    menuKeys(s, kAlarmTime);
    QTRY_VERIFY_WITH_TIMEOUT(dialogShown(s, u"Alarm settings"_s), appearWithinMs());
    // "Exit", the menu's last item: the program ends with the dialog.
    menuKeys(s, {u"Up"_s, u"Return"_s});
    // (It may have ended already while the keys were sent.)
    QVERIFY(s.program().state() == QProcess::NotRunning
            || s.program().waitForFinished(appearWithinMs()));
    QCOMPARE(s.program().exitCode(), 0);
    const QString saved = QString::fromUtf8(s.stored());
    QVERIFY2(saved.contains(u"AlarmTime=Alarm not set\n"_s), qPrintable(saved));
}

QTEST_GUILESS_MAIN(TestAlarm)
#include "tst_alarm.moc"
