// The program's sound when its sound server dies and comes back.
#include "tests/app/session.h"

using namespace horavox::test;

class TestSound : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void soundComesBackWithTheServer();
};

namespace {

const QByteArray kGone = "Horavox: no sound server answers; speech goes on in silence";
const QByteArray kBack = "Horavox: the sound server answers again; sound is back";

bool doubleClick(Session &s, const Window &w)
{
    const QPoint at = w.geometry.center();
    return s.xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
                      u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s});
}

} // namespace

// Killed in the middle of the greeting: the program carries on in silence and
// says so once; started again, the next announcement is heard on it.
void TestSound::soundComesBackWithTheServer()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    QVERIFY2(s.startSoundServer(), "pulseaudio did not start");
    s.store("[Data]\nAnnounce=60\nUserName=" + QByteArray("Bartholomew Fitzgerald ").repeated(3) + "\n");
    s.launch(true, true);
    QByteArray errors;
    const auto told = [&](const QByteArray &line) {
        errors += s.program().readAllStandardError();
        return int(errors.count(line));
    };

    int greeting = 0;
    while (s.elapsedMs() < appearWithinMs() && (greeting = s.soundStreams()) == 0)
        QTest::qWait(100);
    QVERIFY2(greeting > 0, "the greeting was never heard");
    s.stopSoundServer();

    std::optional<Window> clock;
    while (s.elapsedMs() < appearWithinMs() && !(clock = find(s.windows(), kClock)))
        QTest::qWait(100);
    QVERIFY2(clock, "no clock window");
    QVERIFY(doubleClick(s, *clock));
    QElapsedTimer t;
    t.start();
    // The next utterance finds no server: said on standard error.
    while (t.elapsed() < timeScaled(20000) && told(kGone) == 0 && s.program().state() == QProcess::Running)
        QTest::qWait(100);
    QCOMPARE(s.program().state(), QProcess::Running);

    QVERIFY2(s.startSoundServer(), "pulseaudio did not start again");
    t.restart();
    QElapsedTimer asked;
    int streams = 0;
    while (t.elapsed() < appearWithinMs() && (streams = s.soundStreams()) == 0) {
        // Asked again now and then, in case a double click came while the
        // character was still busy.
        if (!asked.isValid() || asked.elapsed() > 4000) {
            QVERIFY(doubleClick(s, *clock));
            asked.start();
        }
        QTest::qWait(100);
    }
    QVERIFY2(streams > 0, "nothing was heard on the sound server started again");
    QCOMPARE(s.program().state(), QProcess::Running);
    // One connection for all its sounds.
    QCOMPARE(s.soundServer().clients().count(u"horavox"_s), 1);
    // Each said once, however many utterances went by.
    QCOMPARE(told(kGone), 1);
    QCOMPARE(told(kBack), 1);
}

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
