// Sound torn down at quit, against a real PulseAudio server: the event loop
// has stopped, the sounds end meanwhile and the sound thread's notices of it
// wait undelivered; then everything goes. Nothing may abort, and nothing left
// in the queue may reach what is gone.
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"
#include "agent/soundoutput.h"
#include "agent/voiceaudio.h"
#include "tests/support/soundserver.h"
#include "tests/support/tone.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>


using namespace horavox::agent;
using horavox::test::SoundServer;
using horavox::test::realMs;
using horavox::test::tone;
using namespace Qt::StringLiterals;

namespace {

const QString kFixtures = QStringLiteral(HORAVOX_RUNTIME_FIXTURES);

// As at quit: the loop no longer runs while the sound thread goes on.
void loopStopped(int ms) { QThread::msleep(ulong(ms)); }

} // namespace

class TestSoundTeardown : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void outputGoesAfterItsSoundsEndedUnseen_data();
    void outputGoesAfterItsSoundsEndedUnseen();
    void runtimeGoesAfterFourSpokeUnseen_data();
    void runtimeGoesAfterFourSpokeUnseen();
    void microphoneGoesWhileItRecords_data();
    void microphoneGoesWhileItRecords();
    void characterOutlivingTheApplicationEndsCleanly();

private:
    std::unique_ptr<SoundServer> m_server;
};

void TestSoundTeardown::init()
{
    m_server = std::make_unique<SoundServer>();
    QVERIFY2(m_server->start(), "pulseaudio did not start");
    m_server->pointHere();
}

void TestSoundTeardown::cleanup() { m_server.reset(); }

void TestSoundTeardown::outputGoesAfterItsSoundsEndedUnseen_data()
{
    QTest::addColumn<bool>("followedFirst");
    // Four characters' effects (detached) and one sound a character follows;
    // at quit the characters go first, then the output they share, or the
    // other way round.
    QTest::newRow("followed sound first") << true;
    QTest::newRow("output first") << false;
}

void TestSoundTeardown::outputGoesAfterItsSoundsEndedUnseen()
{
    QFETCH(bool, followedFirst);
    auto output = std::make_unique<SoundOutput>(realMs);
    QVERIFY(output->available());
    for (int i = 0; i < 4; ++i)
        QVERIFY(output->playDetached(tone(120 + 40 * i), 0.5));
    std::unique_ptr<Playback> followed = output->play(tone(200), 0.5);
    QVERIFY(followed->audible());
    QSignalSpy started(followed.get(), &Playback::started);
    QVERIFY(started.wait(10000));
    QPointer<Playback> watched = followed.get();

    loopStopped(1500);
    if (followedFirst) {
        followed.reset();
        output.reset();
    } else {
        output.reset();
        followed.reset();
    }
    QVERIFY(!watched);
    // What the sound thread had said is dropped with its receivers.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTest::qWait(100);
}

void TestSoundTeardown::runtimeGoesAfterFourSpokeUnseen_data()
{
    QTest::addColumn<bool>("runtimeFirst");
    QTest::newRow("characters first") << false;
    QTest::newRow("runtime first") << true;
}

// As agentprobe --all quitting: four characters shown and speaking with their
// sound heard; they finish while the loop no longer runs.
void TestSoundTeardown::runtimeGoesAfterFourSpokeUnseen()
{
    QFETCH(bool, runtimeFirst);
    auto runtime = std::make_unique<Runtime>([] {
        Runtime::Options o;
        o.searchDirs = {kFixtures};
        o.audioInput = [] { return std::unique_ptr<AudioInput>(); };
        o.grabListeningKey = false;
        return o;
    }());
    std::vector<std::unique_ptr<Control>> controls;
    QList<std::shared_ptr<RuntimeCharacter>> cast;
    std::vector<std::unique_ptr<QSignalSpy>> started;
    for (int i = 0; i < 4; ++i) {
        controls.push_back(runtime->createControl(u"Quitter%1"_s.arg(i)));
        QVERIFY(controls.back()->Characters().Load(u"Tester"_s, u"Tester.acs"_s));
        cast << std::dynamic_pointer_cast<RuntimeCharacter>(controls.back()->Characters().Item(u"Tester"_s));
        QVERIFY(cast.back());
        started.push_back(std::make_unique<QSignalSpy>(cast.back().get(), &RuntimeCharacter::speechStarted));
        cast.back()->Show();
        cast.back()->Speak(u"Two."_s);
    }
    for (const auto &spy : started)
        QTRY_VERIFY_WITH_TIMEOUT(spy->count() > 0, 20000);
    started.clear();

    loopStopped(3000);
    if (runtimeFirst)
        runtime.reset();
    cast.clear();
    controls.clear();
    runtime.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTest::qWait(100);
}

void TestSoundTeardown::microphoneGoesWhileItRecords_data()
{
    QTest::addColumn<bool>("outputFirst");
    QTest::newRow("microphone first") << false;
    QTest::newRow("output first") << true;
}

// The microphone open at quit on the output's connection, recording what the
// sink plays.
void TestSoundTeardown::microphoneGoesWhileItRecords()
{
    QFETCH(bool, outputFirst);
    QVERIFY(m_server->pactl({u"load-module"_s, u"module-remap-source"_s, u"master=nullsink.monitor"_s,
                             u"source_name=virtmic"_s},
                            nullptr));
    QVERIFY(m_server->pactl({u"set-default-source"_s, u"virtmic"_s}, nullptr));
    auto output = std::make_unique<SoundOutput>(realMs);
    QVERIFY(output->available());
    auto mic = std::make_unique<MicrophoneInput>(output->connection());
    QTRY_VERIFY_WITH_TIMEOUT(mic->available(), 10000);
    QVERIFY(mic->open());
    QSignalSpy captured(mic.get(), &AudioInput::captured);
    QVERIFY(output->playDetached(tone(300), 0.5));
    QVERIFY(captured.wait(10000));

    loopStopped(1000);
    if (outputFirst)
        output.reset();
    mic.reset();
    output.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTest::qWait(100);
}

// A character that outlives the application (agentprobe keeps its own in what
// is connected to the application): its last hand-back of freed memory, due as
// it goes, must not reach for Qt's thread pool, which went with the application.
void TestSoundTeardown::characterOutlivingTheApplicationEndsCleanly()
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"HORAVOX_CHARACTERS"_s, kFixtures);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(HORAVOX_AGENTPROBE),
                {u"--file"_s, u"Tester.acs"_s, u"--speak-latency"_s, u"1"_s, u"--chars"_s, u"30"_s});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY(probe.readAllStandardOutput().startsWith("speak_to_first_sample_ms"));
}

QTEST_MAIN(TestSoundTeardown)
#include "tst_soundteardown.moc"
