// Voice commands in the whole program: a PulseAudio null sink whose monitor is
// the default microphone, "What is the date" played into it (made here with
// espeak-ng), and the character's answer in the request trace.
#include "tests/app/session.h"

#include <functional>

using namespace horavox::test;

namespace {

// A private sound server for one session: its null sink's monitor, remapped
// as a source, is the default microphone.
class MicrophoneServer
{
public:
    explicit MicrophoneServer(QProcessEnvironment env) : m_env(std::move(env)) {}

    bool start()
    {
        m_server.setProcessEnvironment(m_env);
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start(u"pulseaudio"_s, {u"--daemonize=no"_s, u"-n"_s, u"--exit-idle-time=-1"_s,
                                         u"--load=module-null-sink sink_name=nullsink"_s,
                                         u"--load=module-native-protocol-unix"_s});
        if (!m_server.waitForStarted(appearWithinMs()))
            return false;
        QElapsedTimer t;
        t.start();
        while (!pactl({u"info"_s})) {
            if (t.elapsed() > 10000 || m_server.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(100);
        }
        return pactl({u"load-module"_s, u"module-remap-source"_s, u"master=nullsink.monitor"_s,
                      u"source_name=virtmic"_s})
               && pactl({u"set-default-source"_s, u"virtmic"_s})
               && pactl({u"set-default-sink"_s, u"nullsink"_s});
    }

    ~MicrophoneServer()
    {
        m_player.waitForFinished(5000);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished(1000);
        }
    }

    // Starts playing a WAV file into the null sink, so that the microphone hears it.
    bool startPlaying(const QString &wav)
    {
        m_player.waitForFinished(appearWithinMs());
        m_player.setProcessEnvironment(m_env);
        m_player.start(u"paplay"_s, {u"--device=nullsink"_s, wav});
        return m_player.waitForStarted(appearWithinMs());
    }

private:
    bool pactl(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(u"pactl"_s, args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QProcessEnvironment m_env;
    QProcess m_server;
    QProcess m_player;
};

// The program with its request trace read line by line.
class TracedProgram
{
public:
    void start(QProcessEnvironment env)
    {
        env.insert(u"QT_LOGGING_RULES"_s, u"horavox.agent.debug=true;horavox.voice.info=true"_s);
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] {
            m_buffer += m_process.readAllStandardError();
            qsizetype nl;
            while ((nl = m_buffer.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(m_buffer.left(nl));
                m_buffer.remove(0, nl + 1);
                const qsizetype at = line.indexOf(u"horavox.agent: "_s);
                if (at >= 0)
                    m_lines << line.mid(at + 15);
                else
                    m_other << line;
            }
        });
        m_process.start(QStringLiteral(HORAVOX_BINARY), {});
    }

    ~TracedProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Waits for a trace line that starts with prefix after line from; its index, or -1.
    qsizetype waitFor(const QString &prefix, qsizetype from, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (qsizetype i = from; i < m_lines.size(); ++i)
                if (m_lines[i].startsWith(prefix))
                    return i;
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return -1;
            QTest::qWait(50);
        }
    }

    QString dump() const { return (m_lines + m_other).join(u'\n'); }
    // How many of the program's other lines hold text.
    qsizetype others(const QString &text) const
    {
        return std::count_if(m_other.cbegin(), m_other.cend(), [&text](const QString &l) { return l.contains(text); });
    }
    const QStringList &lines() const { return m_lines; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QStringList m_other;
};

// Where Merlin's window is (its balloon has the same title), empty while it is not in view.
QRect characterWindow(const Session &s)
{
    QByteArray out;
    if (!s.xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Merlin$"_s, u"getwindowgeometry"_s,
                    u"--shell"_s, u"%@"_s}, &out))
        return {};
    QRect r;
    for (const QByteArray &line : out.split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).trimmed().toInt();
        if (line.startsWith("X="))
            r.moveLeft(value);
        else if (line.startsWith("Y="))
            r.moveTop(value);
        else if (line.startsWith("WIDTH="))
            r.setWidth(value);
        else if (line.startsWith("HEIGHT=")) {
            r.setHeight(value);
            if (r.size() == QSize(128, 128))
                return r;
        }
    }
    return {};
}

} // namespace

class TestVoiceProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saidIntoTheMicrophoneTheCharacterAnswers();
};

void TestVoiceProgram::saidIntoTheMicrophoneTheCharacterAnswers()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    const QProcessEnvironment env = s.environment(true);
    MicrophoneServer sound(env);
    QVERIFY2(sound.start(), "the sound server did not start");
    QTemporaryDir scratch;
    const QString phrase = scratch.filePath(u"date.wav"_s);
    QProcess espeak;
    espeak.start(u"espeak-ng"_s, {u"-v"_s, u"en-us+m2"_s, u"-w"_s, phrase, u"What is the date"_s});
    QVERIFY(espeak.waitForFinished(appearWithinMs()) && espeak.exitCode() == 0);

    // The null sink is the speaker and the microphone at once: the character
    // speaks silently, so that only the phrase is heard. (A stream that
    // joins a sink already playing makes PulseAudio rewind it, and the
    // monitor then hears part of the sound twice.)
    s.store("[Agent]\nVoiceInput=true\nSpeechOutput=false\nSoundEffects=false\n");
    TracedProgram program;
    program.start(env);
    // The character has come, greeted and walked to the clock.
    const qsizetype moved = program.waitFor(u"Merlin MoveTo ["_s, 0, appearWithinMs());
    QVERIFY2(moved >= 0, qPrintable(program.dump()));
    // The requests were issued at once; wait until the walk is over and the
    // greeting has passed through the sink, or the microphone hears it.
    QRect last;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 1000 && s.elapsedMs() < appearWithinMs()) {
        QTest::qWait(100);
        const QRect now = characterWindow(s);
        if (now != last || now.isEmpty())
            still.restart();
        last = now;
    }
    QTest::qWait(2500);

    // One phrase said while the character listens; the index of its Heard
    // line, or -1. On a busy machine the null sink's monitor now and then
    // loses or repeats some sound, and the recogniser then hears nothing that
    // matches: that is tried again, up to three times. Anything heard counts.
    const auto say = [&](const std::function<void()> &listen, const std::function<void()> &done, qsizetype from) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const qsizetype missed = program.others(u"no command heard"_s);
            listen();
            QTest::qWait(300);
            if (!sound.startPlaying(phrase))
                return qsizetype(-1);
            QElapsedTimer t;
            t.start();
            qsizetype heard = -1;
            while (heard < 0 && program.others(u"no command heard"_s) == missed && t.elapsed() < 8000)
                heard = program.waitFor(u"Merlin Heard ["_s, from, 100);
            done();
            if (heard >= 0)
                return heard;
            qWarning() << "attempt" << attempt + 1 << "heard nothing";
            QTest::qWait(3000);   // the tip goes, the character is ready again
        }
        return qsizetype(-1);
    };

    // The listening key held while the phrase is said.
    qsizetype heard = say([&] { QVERIFY(s.xdotool({u"keydown"_s, u"Scroll_Lock"_s})); },
                          [&] { QVERIFY(s.xdotool({u"keyup"_s, u"Scroll_Lock"_s})); }, moved);
    if (heard < 0)
        qWarning().noquote() << program.dump();
    QVERIFY(heard >= 0);
    QCOMPARE(program.lines()[heard], u"Merlin Heard [\"Date\",\"what is the date\"]"_s);
    qsizetype answer = program.waitFor(u"Merlin Speak [\"The date is "_s, heard, appearWithinMs());
    if (answer < 0)
        qWarning().noquote() << program.dump();
    QVERIFY(answer >= 0);
    QVERIFY(program.lines()[answer].endsWith(u".\"]"_s));
    QTest::qWait(3000);   // let the answer be said

    // The listening window opened from the character's menu: its last items
    // are Listen, Hide and Options...
    const QPoint middle = characterWindow(s).topLeft() + QPoint(64, 70);
    heard = say(
        [&] {
            QVERIFY(s.xdotool({u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y()),
                               u"click"_s, u"3"_s}));
            QTest::qWait(timeScaled(700));
            QVERIFY(s.xdotool({u"key"_s, u"Up"_s, u"Up"_s, u"Up"_s, u"Return"_s}));
        },
        [] {}, answer);
    if (heard < 0)
        qWarning().noquote() << program.dump();
    QVERIFY(heard >= 0);
    QCOMPARE(program.lines()[heard], u"Merlin Heard [\"Date\",\"what is the date\"]"_s);
    answer = program.waitFor(u"Merlin Speak [\"The date is "_s, heard, appearWithinMs());
    if (answer < 0)
        qWarning().noquote() << program.dump();
    QVERIFY(answer >= 0);
}

QTEST_GUILESS_MAIN(TestVoiceProgram)
#include "tst_voiceprogram.moc"
