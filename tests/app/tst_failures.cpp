// The ends of the program that save nothing.
#include "tests/app/session.h"

using namespace horavox::test;

class TestFailures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void characterMissing();
    void signalDuringStartup();
};

void TestFailures::characterMissing()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    const QByteArray before = "[Data]\nLastCharacter=Absent\nFormX=1500\nAnnounce=60\n";
    s.store(before);
    s.launch(false);

    std::optional<Window> box;
    while (s.elapsedMs() < 12000 && !box) {
        for (const Window &w : s.windows())
            if (w.geometry.size() != kSplash && w.geometry.size() != kClock)
                box = w;
        if (!box)
            QTest::qWait(100);
    }
    QVERIFY2(box, "no message box titled Horavox");
    QCOMPARE(s.stored(), before);

    // OK ends the program at once, without saving.
    QVERIFY(s.xdotool({u"windowfocus"_s, u"--sync"_s, QString::number(box->id)}));
    QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
    QVERIFY(s.program().waitForFinished(10000));
    QCOMPARE(s.program().exitCode(), 1);
    QCOMPARE(s.stored(), before);
}

void TestFailures::signalDuringStartup()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    const QByteArray before = "[Data]\nAnnounce=60\n";
    s.store(before);
    s.launch(true);
    while (s.elapsedMs() < 8000 && !find(s.windows(), kSplash))
        QTest::qWait(50);
    QVERIFY2(find(s.windows(), kSplash), "no splash");
    // Nothing has been restored yet, so nothing is saved.
    ::kill(pid_t(s.program().processId()), SIGTERM);
    QVERIFY(s.program().waitForFinished(10000));
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.stored(), before);
}

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
