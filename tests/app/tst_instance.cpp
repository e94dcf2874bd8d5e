// A second start while Horavox runs: the running clock comes forward, the
// new process ends at once and leaves the settings alone.
#include "tests/app/session.h"

#include <QFileInfo>

using namespace horavox::test;

class TestInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondStartBringsTheClockForward();
};

void TestInstance::secondStartBringsTheClockForward()
{
    // The character and both processes hang on this one Session; the second process is built by
    // hand below, because s.program() must keep standing for the first.
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    QVERIFY2(s.startWindowManager(), "openbox did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\nAnnounce=0\n");
    s.launch(true);
    QByteArray ids;
    // A search that finds nothing fails, so the loop polls until the character is visible or time
    // runs out; the empty check below tells the two apart.
    while (s.elapsedMs() < appearWithinMs()
           && !s.xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Merlin$"_s}, &ids))
        QTest::qWait(100);
    QVERIFY2(!ids.isEmpty(), "the character never appeared");
    const std::optional<Window> clock = find(s.windows(), kClock);
    QVERIFY2(clock, "no clock window");
    QTest::qWait(1500);
    const QByteArray settingsBefore = s.stored();
    const QDateTime writtenBefore = QFileInfo(s.settingsFile()).lastModified();

    const QString clockId = QString::number(clock->id);
    // The search prints one id per line and may find several windows; the first is followed from
    // here on.
    const QString characterId = QString::fromLatin1(ids.split('\n').first());
    const auto characterNearClock = [&] {
        QByteArray out;
        s.xdotool({u"getwindowgeometry"_s, u"--shell"_s, characterId}, &out);
        int x = -1, y = -1;
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith("X="))
                x = line.mid(2).toInt();
            else if (line.startsWith("Y="))
                y = line.mid(2).toInt();
        }
        // Both axes must be within 300 pixels. With the clock at (100, 200), a character moved to
        // (900, 600) is off by 800 and 400, so it counts as away.
        return qAbs(x - clock->geometry.x()) < 300 && qAbs(y - clock->geometry.y()) < 300;
    };

    // Put the clock away and take the character off somewhere else.
    QVERIFY(s.xdotool({u"windowminimize"_s, clockId}));
    QVERIFY(s.xdotool({u"windowmove"_s, characterId, u"900"_s, u"600"_s}));
    // These two waits prove that the clock is hidden and the character away; without them the
    // checks after the second start could pass on the old state.
    QTRY_VERIFY_WITH_TIMEOUT(!find(s.windows(), kClock), appearWithinMs());
    QTRY_VERIFY_WITH_TIMEOUT(!characterNearClock(), appearWithinMs());

    QProcess second;
    second.setProcessEnvironment(s.environment(true));
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(HORAVOX_BINARY), {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The clock is back where it was, and the character walks home beside it.
    QTRY_VERIFY_WITH_TIMEOUT(find(s.windows(), kClock), appearWithinMs());
    QCOMPARE(find(s.windows(), kClock)->geometry.topLeft(), clock->geometry.topLeft());
    QTRY_VERIFY_WITH_TIMEOUT(characterNearClock(), appearWithinMs());
    QCOMPARE(s.program().state(), QProcess::Running);
    QCOMPARE(s.stored(), settingsBefore);
    // The same bytes written again would pass the comparison above; only the modification time
    // shows that.
    QCOMPARE(QFileInfo(s.settingsFile()).lastModified(), writtenBefore);
}

QTEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
