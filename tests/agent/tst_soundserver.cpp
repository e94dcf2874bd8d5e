// The sound output against a real PulseAudio server that dies and comes
// back, and whose default sink changes: sound comes back without a restart,
// a server that dies in the middle of a sound neither aborts the program nor
// holds the sound up, and the next sound follows the new default sink. The
// microphone comes back with the server too.
#include "agent/balloon.h"
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"
#include "agent/soundoutput.h"
#include "agent/speechstream.h"
#include "agent/voiceaudio.h"
#include "tests/support/soundserver.h"
#include "tests/support/tone.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace horavox::agent;
using horavox::test::SoundServer;
using horavox::test::realMs;
using horavox::test::tone;
using namespace Qt::StringLiterals;

namespace {

const QString kFixtures = QStringLiteral(HORAVOX_RUNTIME_FIXTURES);
const char *const kGone = "Horavox: no sound server answers; speech goes on in silence";
const char *const kBack = "Horavox: the sound server answers again; sound is back";

// The runtime as the program makes it, with its sound output, on the real clock.
struct Stage
{
    Stage()
        : runtime([] {
              Runtime::Options o;
              o.searchDirs = {kFixtures};
              // No microphone: only the sound output is under test.
              o.audioInput = [] { return std::unique_ptr<AudioInput>(); };
              o.grabListeningKey = false;
              return o;
          }()),
          control(runtime.createControl(u"Agent1"_s))
    {
        if (control->Characters().Load(u"Tester"_s, u"Tester.acs"_s))
            character = std::dynamic_pointer_cast<RuntimeCharacter>(control->Characters().Item(u"Tester"_s));
    }

    // Speaks and waits until the utterance has ended; its length in ms, or -1.
    qint64 speak(const QString &text)
    {
        QSignalSpy ended(character.get(), &RuntimeCharacter::requestFinished);
        QElapsedTimer t;
        t.start();
        character->Speak(text);
        balloonSeen = false;
        while (t.elapsed() < 20000 && ended.isEmpty()) {
            QTest::qWait(20);
            balloonSeen = balloonSeen || (character->balloon() && character->balloon()->isVisible());
        }
        return ended.isEmpty() ? -1 : t.elapsed();
    }

    bool balloonSeen = false;   // during the last speak()

    Runtime runtime;
    std::unique_ptr<Control> control;
    std::shared_ptr<RuntimeCharacter> character;
};

} // namespace

class TestSoundServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void speechComesBackWithTheServer();
    void serverDiesInTheMiddleOfASound();
    void positionRunsOnBetweenAnswers();
    void nextSoundFollowsTheDefaultSink();
    void volumeScalesWhatTheSinkPlays_data();
    void volumeScalesWhatTheSinkPlays();
    void microphoneComesBackWithTheServer();
    void microphoneLooksWaitOnceForAStoppedServer();
    void lateAnswerIsNotTakenForNew();
};

// The fault as users met it: after the server was killed and started again
// the program stayed mute until it was restarted.
void TestSoundServer::speechComesBackWithTheServer()
{
    SoundServer server;
    QVERIFY2(server.start(), "pulseaudio did not start");
    server.pointHere();
    Stage stage;
    QVERIFY(stage.character);
    stage.character->Show();
    QSignalSpy started(stage.character.get(), &RuntimeCharacter::speechStarted);
    stage.character->Speak(u"One two three four five."_s);
    QVERIFY(started.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList{u"nullsink"_s}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList(), 20000);

    // Gone: speech goes on in silence, on time, and says so once.
    server.kill();
    QTest::ignoreMessage(QtWarningMsg, kGone);
    QTest::failOnWarning(QRegularExpression(u"sound"_s));
    for (int i = 0; i < 2; ++i) {
        const qint64 ms = stage.speak(u"Six seven eight nine."_s);
        // About 1.5 s of speech: neither dropped at once nor held up.
        QVERIFY2(ms >= 800 && ms <= 8000, qPrintable(QString::number(ms)));
        QVERIFY(stage.balloonSeen);
    }

    // Back: the next utterance is heard on the new server, and that is said once.
    QVERIFY2(server.start(), "pulseaudio did not start again");
    SoundServer::Recording heard(server, u"nullsink"_s, kSampleRate);
    QVERIFY(heard.listening());
    QTest::ignoreMessage(QtWarningMsg, kBack);
    started.clear();
    stage.character->Speak(u"Ten eleven twelve thirteen fourteen."_s);
    QVERIFY(started.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList{u"nullsink"_s}, 10000);
    QTRY_VERIFY(stage.character->balloon() && stage.character->balloon()->isVisible());
    const double peak = heard.peak(0.05, 10000);
    QVERIFY2(peak >= 0.05, qPrintable(QString::number(peak)));
}

// Killed while a sound plays: no abort, the sound goes on in silence from
// where it was and ends on time; a detached beep playing then goes too.
void TestSoundServer::serverDiesInTheMiddleOfASound()
{
    SoundServer server;
    QVERIFY2(server.start(), "pulseaudio did not start");
    server.pointHere();
    SoundOutput output(realMs);
    QVERIFY(output.available());

    auto stream = std::make_shared<SpeechStream>();
    const QByteArray pcm = tone(3000);
    for (qsizetype at = 0; at < pcm.size(); at += 2048)
        QVERIFY(stream->push(pcm.constData() + at, std::min<qsizetype>(2048, pcm.size() - at), {}, {}));
    stream->finish();
    const qint64 t0 = realMs();
    auto p = output.play(stream, 0, 1.0);
    QVERIFY(p->audible());
    QSignalSpy started(p.get(), &Playback::started);
    QVERIFY(started.wait(5000));
    // Played at the server's pace: never ahead of the time gone by.
    QTRY_VERIFY_WITH_TIMEOUT(p->positionMs() >= 500, 5000);
    QVERIFY(p->positionMs() <= realMs() - t0);
    QVERIFY(output.playDetached(tone(2000), 1.0));
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks().size(), 2, 5000);
    // Both through the one connection of the process.
    QCOMPARE(server.clients().count(u"tst_soundserver"_s), 1);

    server.kill();
    QTest::ignoreMessage(QtWarningMsg, kGone);
    qint64 last = p->positionMs();
    QElapsedTimer wait;
    wait.start();
    while (!p->finished() && wait.elapsed() < 10000) {
        QTest::qWait(20);
        const qint64 pos = p->positionMs();
        QVERIFY2(pos >= last, qPrintable(u"%1 after %2"_s.arg(pos).arg(last)));
        last = pos;
    }
    QVERIFY(p->finished());
    QVERIFY(!p->audible());
    QCOMPARE(p->positionMs(), 3000);
    const qint64 took = realMs() - t0;
    QVERIFY2(took >= 2800 && took <= 5000, qPrintable(QString::number(took)));
    QVERIFY(!output.available());
    QVERIFY(!output.playDetached(tone(100), 1.0));
}

// The server is asked for the timing seldom: in between, the position runs
// on with the clock, at the sink's pace, and moves at every picture.
void TestSoundServer::positionRunsOnBetweenAnswers()
{
    SoundServer server;
    QVERIFY2(server.start(), "pulseaudio did not start");
    server.pointHere();
    SoundOutput output(realMs);
    QVERIFY(output.available());
    auto p = output.play(tone(3000), 1.0);
    QVERIFY(p->audible());
    QTRY_VERIFY_WITH_TIMEOUT(p->positionMs() >= 100, 5000);
    const qint64 t0 = realMs();
    const qint64 pos0 = p->positionMs();
    qint64 last = pos0;
    // Over more than two answers of the server, a sample every 40 ms.
    while (realMs() - t0 < 1500) {
        QTest::qWait(40);
        const qint64 pos = p->positionMs();
        QVERIFY2(pos > last, qPrintable(u"%1 after %2"_s.arg(pos).arg(last)));
        last = pos;
    }
    const qint64 drift = (last - pos0) - (realMs() - t0);
    QVERIFY2(std::abs(drift) <= 10, qPrintable(QString::number(drift)));
}

// The default sink changes (headphones plugged in): what plays is moved by
// the server, and the next sound starts on the new default.
void TestSoundServer::nextSoundFollowsTheDefaultSink()
{
    SoundServer server({u"speakers"_s, u"headphones"_s});
    QVERIFY2(server.start(), "pulseaudio did not start");
    server.pointHere();
    SoundOutput output(realMs);
    auto first = output.play(tone(4000), 1.0);
    QVERIFY(first->audible());
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList{u"speakers"_s}, 5000);

    QVERIFY(server.pactl({u"set-default-sink"_s, u"headphones"_s}, nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList{u"headphones"_s}, 5000);
    SoundServer::Recording heard(server, u"headphones"_s, kSampleRate);
    QVERIFY(heard.listening());
    first->stop();
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList(), 5000);
    auto next = output.play(tone(1500), 1.0);
    QVERIFY(next->audible());
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList{u"headphones"_s}, 5000);
    const double peak = heard.peak(0.3, 10000);
    QVERIFY2(peak >= 0.3, qPrintable(QString::number(peak)));
}

void TestSoundServer::volumeScalesWhatTheSinkPlays_data()
{
    QTest::addColumn<bool>("detached");
    QTest::newRow("followed") << false;
    // An effect: its stream and its playback go once it has played out.
    QTest::newRow("played and forgotten") << true;
}

// The volume is applied to the samples the sink plays.
void TestSoundServer::volumeScalesWhatTheSinkPlays()
{
    QFETCH(bool, detached);
    SoundServer server;
    QVERIFY2(server.start(), "pulseaudio did not start");
    server.pointHere();
    SoundOutput output(realMs);
    SoundServer::Recording heard(server, u"nullsink"_s, kSampleRate);
    QVERIFY(heard.listening());
    std::unique_ptr<Playback> p;
    if (detached)
        QVERIFY(output.playDetached(tone(1500), 0.25));
    else
        p = output.play(tone(1500), 0.25);
    QVERIFY(detached || p->audible());
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList{u"nullsink"_s}, 5000);
    // The tone peaks at 0.49 of full scale: a quarter of that, within a rounding.
    const double peak = heard.peak(0.11, 6000);
    QVERIFY2(peak > 0.11 && peak < 0.135, qPrintable(QString::number(peak)));
    if (detached)
        // Well inside the safety timer's 10 s grace, so only the end of the sound can pass it.
        QTRY_VERIFY_WITH_TIMEOUT(output.findChildren<Playback *>().isEmpty(), 5000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(p->finished(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server.streamSinks(), QStringList(), 5000);
    const double after = heard.peak(1.0, 300);
    QVERIFY2(after < 0.135, qPrintable(QString::number(after)));
}

namespace {
// The null sink's monitor, remapped as a source, is the default microphone:
// what plays is heard.
bool addMicrophone(const SoundServer &server)
{
    return server.pactl({u"load-module"_s, u"module-remap-source"_s, u"master=nullsink.monitor"_s,
                         u"source_name=virtmic"_s}, nullptr)
           && server.pactl({u"set-default-source"_s, u"virtmic"_s}, nullptr);
}

// A server with a microphone, that this process's connections reach.
bool startWithMicrophone(SoundServer &server)
{
    if (!server.start() || !addMicrophone(server))
        return false;
    server.pointHere();
    return true;
}
} // namespace

// The microphone records through the sound output's connection: it hears
// what plays, goes with the server (said once), is found again at the next
// look once the server is back, and says when only monitors are left.
void TestSoundServer::microphoneComesBackWithTheServer()
{
    SoundServer server;
    QVERIFY2(startWithMicrophone(server), "pulseaudio did not start with a microphone");
    SoundOutput output(realMs);
    MicrophoneInput mic(output.connection());
    QByteArray pcm;
    QList<PcmFormat> formats;
    connect(&mic, &AudioInput::captured, &mic, [&](const QByteArray &piece, const PcmFormat &format) {
        pcm += piece;
        if (!formats.contains(format))
            formats << format;
    });
    // The loudest sample captured while a tone plays, 0..1.
    const auto hearTone = [&] {
        pcm.clear();
        auto tonePlaying = output.play(tone(1500), 1.0);
        double best = 0;
        QElapsedTimer t;
        t.start();
        while (best < 0.3 && t.elapsed() < 10000) {
            QTest::qWait(50);
            const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
            for (qsizetype i = 0; i < pcm.size() / 2; ++i)
                best = std::max(best, std::abs(s[i] / 32768.0));
        }
        return best;
    };

    QVERIFY(mic.available());
    QVERIFY(mic.open());
    double peak = hearTone();
    QVERIFY2(peak >= 0.3, qPrintable(QString::number(peak)));
    QCOMPARE(formats, QList<PcmFormat>{voiceFormat()});
    // One connection for the sound and the microphone.
    QCOMPARE(server.clients().count(u"tst_soundserver"_s), 1);
    mic.close();
    QTest::qWait(200);
    pcm.clear();
    QTest::qWait(300);
    QVERIFY(pcm.isEmpty());   // closed: nothing more is handed on

    server.kill();
    QTest::ignoreMessage(QtWarningMsg, "Horavox: no sound server answers; voice commands cannot be heard");
    QTest::failOnWarning(QRegularExpression(u"microphone|voice"_s));
    QVERIFY(!mic.available());
    QVERIFY(!mic.open());
    QVERIFY(!mic.available());

    QVERIFY2(server.start(), "pulseaudio did not start again");
    QVERIFY(addMicrophone(server));
    QTest::ignoreMessage(QtWarningMsg, "Horavox: a microphone is there again; voice commands can be heard");
    QVERIFY(mic.available());
    QVERIFY(mic.open());
    peak = hearTone();
    QVERIFY2(peak >= 0.3, qPrintable(QString::number(peak)));
    mic.close();

    // The microphone unplugged: only the sink's monitor is left, which is no microphone.
    QSignalSpy changed(&mic, &AudioInput::availabilityChanged);
    QVERIFY(server.pactl({u"unload-module"_s, u"module-remap-source"_s}, nullptr));
    QVERIFY(changed.wait(5000));
    QTest::ignoreMessage(QtWarningMsg, "Horavox: the sound server has no microphone; voice commands cannot be heard");
    QVERIFY(!mic.available());
    QVERIFY(!mic.open());
}

// Stopped while connected: the first look waits for an answer and gives up;
// later looks, and openings, do not wait again (each would hold up the
// program's window), until the server answers once more.
void TestSoundServer::microphoneLooksWaitOnceForAStoppedServer()
{
    SoundServer server;
    QVERIFY2(startWithMicrophone(server), "pulseaudio did not start with a microphone");
    SoundOutput output(realMs);
    MicrophoneInput mic(output.connection());
    QVERIFY(mic.available());
    QSignalSpy changed(&mic, &AudioInput::availabilityChanged);

    QVERIFY(server.pause());
    QTest::ignoreMessage(QtWarningMsg, "Horavox: no sound server answers; voice commands cannot be heard");
    QTest::failOnWarning(QRegularExpression(u"microphone|voice"_s));
    QElapsedTimer t;
    t.start();
    QVERIFY(!mic.available());
    const qint64 first = t.elapsed();
    QVERIFY2(first < 5000, qPrintable(QString::number(first)));
    t.restart();
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!mic.available());
        QVERIFY(!mic.open());
    }
    // Ten looks together shorter than the one that waited: none of them waits.
    const qint64 later = t.elapsed();
    QVERIFY2(later < std::max<qint64>(first / 2, 200), qPrintable(u"%1 after %2"_s.arg(later).arg(first)));

    // What the connection told before the server stopped is let by first.
    QCoreApplication::processEvents();
    changed.clear();
    // libpulse gives up on the question itself after 30 s: that is no answer
    // from the server, which is not told, nor waited for again.
    QVERIFY(!changed.wait(35000));
    t.restart();
    QVERIFY(!mic.available());
    QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));

    QVERIFY(server.resume());
    // The question asked again is answered now, unlooked for, and that is told.
    QVERIFY(changed.wait(10000));
    QTest::ignoreMessage(QtWarningMsg, "Horavox: a microphone is there again; voice commands can be heard");
    QVERIFY(mic.available());
    QVERIFY(mic.open());
    mic.close();
}

// The answer to a look that gave up comes while nobody looks; the microphone
// goes later: the next look must see it gone, not take that old answer.
void TestSoundServer::lateAnswerIsNotTakenForNew()
{
    SoundServer server;
    QVERIFY2(startWithMicrophone(server), "pulseaudio did not start with a microphone");
    SoundOutput output(realMs);
    MicrophoneInput mic(output.connection());
    QVERIFY(mic.available());
    QSignalSpy changed(&mic, &AudioInput::availabilityChanged);
    QVERIFY(server.pause());
    QVERIFY(!mic.available());
    QCoreApplication::processEvents();
    changed.clear();
    QVERIFY(server.resume());
    QVERIFY(changed.wait(10000));
    QVERIFY(server.pactl({u"unload-module"_s, u"module-remap-source"_s}, nullptr));
    QTest::qWait(1000);
    QVERIFY(!mic.available());
}

QTEST_MAIN(TestSoundServer)
#include "tst_soundserver.moc"
