// The program's life: start-up behind the splash, and the normal ends that save.
#include "tests/app/session.h"

using namespace horavox::test;

class TestLifecycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startupAndSigterm();
    void exitFromMenu();
    void windowStatesUnderAWindowManager();
};

void TestLifecycle::startupAndSigterm()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\nAnnounce=30\n");
    s.launch(true);

    qint64 splashAt = -1, clockAt = -1, movedAt = -1, characterAt = -1;
    bool splashWithCharacter = false;
    QRect firstClock;
    while (s.elapsedMs() < appearWithinMs() && (movedAt < 0 || characterAt < 0)) {
        const QList<Window> wins = s.windows();
        const bool character = !s.windowsNamed(u"^Merlin$"_s).isEmpty();
        const qint64 now = s.elapsedMs();
        if (splashAt < 0 && find(wins, kSplash))
            splashAt = now;
        if (const auto clock = find(wins, kClock)) {
            if (clockAt < 0) {
                clockAt = now;
                firstClock = clock->geometry;
            }
            if (movedAt < 0 && clock->geometry.topLeft() == QPoint(100, 200))
                movedAt = now;
        }
        if (character && characterAt < 0) {
            characterAt = now;
            splashWithCharacter = find(wins, kSplash).has_value();
        }
        QTest::qWait(50);
    }
    // What the user sees, in order: the splash alone, the clock 3 s after
    // it, then two seconds later the splash gone and the character there.
    QVERIFY2(splashAt >= 0, "no splash");
    QVERIFY2(clockAt > splashAt, "the clock window came before the splash");
    QVERIFY2(clockAt - splashAt >= 2500 && clockAt - splashAt <= timeScaled(4500),
             qPrintable(QString::number(clockAt - splashAt)));
    QVERIFY2(characterAt > 0, "the character never appeared");
    QVERIFY2(characterAt - clockAt >= 1500, qPrintable(QString::number(characterAt - clockAt)));
    QVERIFY(!splashWithCharacter);
    // At about 3 s, centred on the 1280x800 screen.
    QVERIFY2(clockAt >= 1500 && clockAt <= timeScaled(4500), qPrintable(QString::number(clockAt)));
    QVERIFY2(qAbs(firstClock.center().x() - 640) <= 2 && qAbs(firstClock.center().y() - 400) <= 2,
             qPrintable(u"%1,%2"_s.arg(firstClock.x()).arg(firstClock.y())));
    // About two seconds later, at the stored position.
    QVERIFY2(movedAt > 0, "the clock window never moved to the stored position");
    QVERIFY2(movedAt - clockAt >= 1000 && movedAt - clockAt <= timeScaled(3500),
             qPrintable(QString::number(movedAt - clockAt)));
    QVERIFY(!find(s.windows(), kSplash));

    // Let the character settle, then end the program as a session would.
    QTest::qWait(500);
    QCOMPARE(s.program().state(), QProcess::Running);
    ::kill(pid_t(s.program().processId()), SIGTERM);
    QVERIFY(s.program().waitForFinished(timeScaled(10000)));
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program().exitCode(), 0);
    const QString saved = QString::fromUtf8(s.stored());
    for (const char *entry : {"Announce=30\n", "FormX=1500\n", "FormY=3000\n",
                              "StartupMessage=Welcome to Horavox\n", "ForeColour=-2147483640\n",
                              "BackColour=-2147483643\n", "charhide=False\n",
                              "QuietTime=Sleep time not set\n", "AlarmTime=Alarm not set\n"})
        QVERIFY2(saved.contains(QLatin1String(entry)), qPrintable(saved));
}

void TestLifecycle::exitFromMenu()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\n");
    s.launch(true);
    std::optional<Window> clock;
    while (s.elapsedMs() < appearWithinMs()
           && !(clock && clock->geometry.topLeft() == QPoint(100, 200))) {
        QTest::qWait(100);
        clock = find(s.windows(), kClock);
    }
    QVERIFY2(clock, "no clock window");
    QTest::qWait(500);
    // Right button on the face, then the menu's last item, "Exit".
    QVERIFY(s.xdotool({u"mousemove"_s, u"150"_s, u"220"_s, u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(s.xdotool({u"key"_s, u"Up"_s}));
    QTest::qWait(200);
    QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
    // The program ends by itself once its windows are gone.
    QVERIFY(s.program().waitForFinished(timeScaled(10000)));
    QCOMPARE(s.program().exitCode(), 0);
    const QString saved = QString::fromUtf8(s.stored());
    QVERIFY2(saved.contains(u"StartupMessage=Welcome to Horavox\n"_s), qPrintable(saved));
    QVERIFY2(saved.contains(u"FormX=1500\n"_s), qPrintable(saved));
}

void TestLifecycle::windowStatesUnderAWindowManager()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    QVERIFY2(s.startWindowManager(), "openbox did not start");
    // Hidden after talking, so that the character's windows are shown again.
    s.store("[Data]\ncharhide=True\n");
    s.launch(true);
    const auto merlin = [&] {
        QByteArray ids;
        s.xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Merlin$"_s}, &ids);
        QList<qint64> list;
        for (const QByteArray &id : ids.split('\n'))
            if (!id.trimmed().isEmpty())
                list << id.trimmed().toLongLong();
        return list;
    };
    // The character comes, greets, walks to the clock and hides.
    QList<qint64> first;
    while (s.elapsedMs() < appearWithinMs() && (first = merlin()).isEmpty())
        QTest::qWait(20);
    QVERIFY2(!first.isEmpty(), "the character never appeared");
    // Its window stays mapped through the greeting and the walk: the one
    // unmap is the hide at the end. (The balloon is a window of its own,
    // created later, so the first one found is the character's.)
    QProcess events;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, s.display());
    events.setProcessEnvironment(env);
    events.start(u"xev"_s, {u"-id"_s, QString::number(first.first()), u"-event"_s, u"structure"_s});
    QVERIFY(events.waitForStarted(appearWithinMs()));
    const auto unmaps = [&] {
        events.waitForReadyRead(0);
        return int(events.peek(events.bytesAvailable()).count("UnmapNotify event"));
    };
    // Hidden means hidden for a good while, not a moment between two shows.
    QElapsedTimer hiddenFor;
    while (s.elapsedMs() < 2 * appearWithinMs()) {
        if (!merlin().isEmpty())
            hiddenFor.invalidate();
        else if (!hiddenFor.isValid())
            hiddenFor.start();
        if (hiddenFor.isValid() && hiddenFor.elapsed() >= 1000)
            break;
        QTest::qWait(50);
    }
    QVERIFY2(hiddenFor.isValid() && hiddenFor.elapsed() >= 1000,
             "the character did not hide after arriving");
    QTRY_VERIFY_WITH_TIMEOUT(unmaps() >= 1, timeScaled(5000));
    QCOMPARE(unmaps(), 1);
    events.kill();
    events.waitForFinished(3000);
    const std::optional<Window> clock = find(s.windows(), kClock);
    QVERIFY2(clock, "no clock window");

    // A double click on the face brings it back to say the time.
    const QPoint at = clock->geometry.center();
    QVERIFY(s.xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y()),
                       u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s}));
    QList<qint64> shown;
    while (s.elapsedMs() < 3 * appearWithinMs() && (shown = merlin()).isEmpty())
        QTest::qWait(100);
    QVERIFY2(!shown.isEmpty(), "the character did not come back");

    // Out of the taskbar and the pager, as the window manager reads it: the
    // clock, and the character's windows shown for the second time.
    for (const qint64 id : QList<qint64>{clock->id} + shown) {
        QByteArray out;
        s.tool(u"xprop"_s, {u"-id"_s, QString::number(id), u"_NET_WM_STATE"_s}, &out);
        for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            QVERIFY2(out.contains(state), out.constData());
    }
}

QTEST_GUILESS_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
