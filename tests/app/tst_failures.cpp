// The ends of the program that save nothing.
#include "tests/app/session.h"

#include <sys/stat.h>

using namespace horavox::test;

class TestFailures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void characterMissing();
    void failureWithASoundServer();
    void signalDuringStartup_data();
    void signalDuringStartup();
    void exitDuringTheWait();
    void settingsFileThatIsAFifo();
};

void TestFailures::characterMissing()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    const QByteArray before = "[Data]\nLastCharacter=Absent\nFormX=1500\nAnnounce=60\n";
    s.store(before);
    s.launch(false);

    std::optional<Window> box;
    while (s.elapsedMs() < appearWithinMs() && !box) {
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
    QVERIFY(s.program().waitForFinished(appearWithinMs()));
    QCOMPARE(s.program().exitCode(), 1);
    QCOMPARE(s.stored(), before);
}

// With a sound server the character's sound output is open when the failure
// message ends the program; taking the clock window down then runs the sound
// output's own event loop, which must not delete the window a second time.
void TestFailures::failureWithASoundServer()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    QVERIFY2(s.startSoundServer(), "pulseaudio did not start");
    // Far above the screen: the character cannot be placed beside the clock.
    // A long name keeps the greeting playing for a while.
    const QByteArray before = "[Data]\nFormY=-500000\nAnnounce=60\nUserName="
                              + QByteArray("Bartholomew Fitzgerald ").repeated(12) + "\n";
    s.store(before);
    s.launch(true);

    std::optional<Window> box;
    while (s.elapsedMs() < appearWithinMs() && !box) {
        for (const Window &w : s.windows())
            if (w.geometry.size() != kSplash && w.geometry.size() != kClock && w.geometry.width() > 200)
                box = w;
        if (!box)
            QTest::qWait(100);
    }
    QVERIFY2(box, "no failure message");
    // The greeting is heard while the message is up: end the program then.
    // Seen once is enough: the stream may close again before a second look.
    QElapsedTimer heard;
    heard.start();
    int streams = 0;
    while (heard.elapsed() < appearWithinMs() && (streams = s.soundStreams()) == 0)
        QTest::qWait(100);
    QVERIFY2(streams > 0, "the greeting was never heard");
    QVERIFY(s.xdotool({u"windowfocus"_s, u"--sync"_s, QString::number(box->id)}));
    QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
    QVERIFY(s.program().waitForFinished(appearWithinMs()));
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program().exitCode(), 1);
    QCOMPARE(s.stored(), before);
}

void TestFailures::signalDuringStartup_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("moment");
    QTest::newRow("splash") << QByteArray("[Data]\nAnnounce=60\n") << u"splash"_s;
    // The clock window is up but nothing has been restored into it yet.
    QTest::newRow("start-up wait") << QByteArray("[Data]\nAnnounce=45\nFormX=1500\n")
                                   << u"clock"_s;
    QTest::newRow("failure message")
        << QByteArray("[Data]\nLastCharacter=Absent\nAnnounce=45\n") << u"message"_s;
}

void TestFailures::signalDuringStartup()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, moment);
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store(before);
    s.launch(true);
    const auto reached = [&] {
        const QList<Window> wins = s.windows();
        if (moment == u"splash")
            return bool(find(wins, kSplash));
        if (moment == u"clock")
            return bool(find(wins, kClock));
        for (const Window &w : wins)
            if (w.geometry.size() != kSplash && w.geometry.size() != kClock)
                return true;
        return false;
    };
    while (s.elapsedMs() < appearWithinMs() && !reached())
        QTest::qWait(50);
    QVERIFY2(reached(), qPrintable(moment));
    // Start-up has not finished, so nothing is saved.
    ::kill(pid_t(s.program().processId()), SIGTERM);
    QVERIFY(s.program().waitForFinished(appearWithinMs()));
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.stored(), before);
}

// A FIFO where the settings file belongs held the program before any
// window, deaf to SIGTERM. It starts with the defaults, says why on standard
// error, leaves the FIFO alone, and a signal ends it.
void TestFailures::settingsFileThatIsAFifo()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    QVERIFY(::mkfifo(QFile::encodeName(s.settingsFile()).constData(), 0600) == 0);
    s.launch(true);
    std::optional<Window> splash;
    while (s.elapsedMs() < appearWithinMs() && !splash) {
        splash = find(s.windows(), kSplash);
        if (!splash)
            QTest::qWait(50);
    }
    QVERIFY2(splash, "no splash: the program waits on the FIFO");
    ::kill(pid_t(s.program().processId()), SIGTERM);
    QVERIFY(s.program().waitForFinished(appearWithinMs()));
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    struct stat st = {};
    QCOMPARE(::lstat(QFile::encodeName(s.settingsFile()).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TestFailures::exitDuringTheWait()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    const QByteArray before = "[Data]\nAnnounce=30\nFormX=1500\nFormY=3000\n";
    s.store(before);
    s.launch(true);
    std::optional<Window> clock;
    while (s.elapsedMs() < appearWithinMs() && !clock) {
        clock = find(s.windows(), kClock);
        if (!clock)
            QTest::qWait(20);
    }
    QVERIFY2(clock, "no clock window");
    // Right button on the face, still centred, then "Exit", the menu's last item.
    const QPoint at = clock->geometry.center();
    QVERIFY(s.xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y()),
                       u"click"_s, u"3"_s}));
    QTest::qWait(300);
    QVERIFY(s.xdotool({u"key"_s, u"Up"_s}));
    const auto now = find(s.windows(), kClock);
    if (!now || now->geometry != clock->geometry)
        QSKIP("start-up finished before Exit could be chosen");
    QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
    // The program ends (the splash goes too) and the file is as it was.
    QVERIFY2(s.program().waitForFinished(appearWithinMs()), "the program did not end");
    QCOMPARE(s.program().exitCode(), 0);
    QCOMPARE(s.stored(), before);
}

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
