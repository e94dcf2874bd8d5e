// Measures voice commands: how long after the end of a spoken phrase the
// character's Command arrives, and how much resident memory the recogniser adds.
//   voiceprobe [--runs N]
// The phrases are made with espeak-ng and played in real time, 20 ms at a
// time, as a microphone delivers them. Runs on any Qt platform (offscreen is fine).
#include "agent/optionswindow.h"
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"
#include "agent/speechengine.h"
#include "agent/voiceaudio.h"
#include "agent/voicecontrol.h"
#include "agent/voicerecognizer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace horavox::agent;

namespace {

constexpr int kChunkMs = 20;

// Takes the list by value, so sorting leaves the caller's order alone. An even count gives the
// mean of the two middle values: for 18 times, those at indexes 8 and 9. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The value follows the six characters of "VmRSS:" after padding, in kB, so trimming must come
    // before the split or the first piece would be empty. A value of 51200 kB gives 50.0 MiB.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// Plays its sound in real time once opened; notes when the phrase's last sample went out.
class RealTimeInput final : public AudioInput
{
public:
    // The clock is the caller's and must outlive this object. Sharing it puts phraseEndMs on the
    // same time line as the arrival of a command.
    RealTimeInput(QElapsedTimer &clock) : m_clock(clock)
    {
        // The default coarse timer may stray by about 5 % of the interval, which would bend the
        // real-time pace.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kChunkMs);
        connect(&m_timer, &QTimer::timeout, this, &RealTimeInput::tick);
    }
    QByteArray pcm;
    PcmFormat format;
    qsizetype phraseEndByte = 0;   // just after the last loud sample
    qint64 phraseEndMs = -1;

    bool available() const override { return true; }
    // Rewinds to the first sample, so a phrase plays whole at every opening. pcm, format and
    // phraseEndByte have to be set before the ticks begin.
    bool open() override
    {
        m_at = 0;
        phraseEndMs = -1;
        m_timer.start();
        return true;
    }
    void close() override { m_timer.stop(); }

private:
    void tick()
    {
        // The duration is in microseconds. At 16000 Hz, mono, 16 bits, 20 ms come to 640 bytes.
        const qsizetype n = format.bytesForDuration(kChunkMs * 1000);
        if (m_at >= pcm.size()) {
            m_timer.stop();
            return;
        }
        // The last piece may be shorter, since mid() stops at the end of the data. m_at can then
        // pass the size, and the next tick stops the timer.
        Q_EMIT captured(pcm.mid(m_at, n), format);
        m_at += n;
        // Stamped once per opening, with the chunk that carries the last loud sample, so the mark
        // is only as fine as one chunk.
        if (phraseEndMs < 0 && m_at >= phraseEndByte)
            phraseEndMs = m_clock.elapsed();
    }

    QElapsedTimer &m_clock;
    QTimer m_timer;
    qsizetype m_at = 0;
};

struct Phrase
{
    QString command;
    QByteArray pcm;
    qsizetype endByte = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Utterances per way of listening."), QStringLiteral("N"),
                      QStringLiteral("18")});
    parser.process(app);
    // Text that is no number converts to 0 and becomes one run, as do negative counts.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // The clock character's commands, and a phrase for each.
    const QList<QPair<QString, QString>> commands{
        {QStringLiteral("Properties"), QStringLiteral("[Character] Properties")},
        {QStringLiteral("Changechar"), QStringLiteral("[Character] Change")},
        {QStringLiteral("Introduce"), QStringLiteral("(Introduction | Introduce)")},
        {QStringLiteral("Stop"), QStringLiteral("Stop [Reading]")},
        {QStringLiteral("default"), QStringLiteral("[Move Me]Home ")},
        {QStringLiteral("Date"), QStringLiteral("What is the date?")},
        {QStringLiteral("Shut"), QStringLiteral("Shut Up")},
        {QStringLiteral("Future"), QStringLiteral("Future")},
        {QStringLiteral("exit"), QStringLiteral("Exit")},
    };
    // The first of each pair must equal a name in commands, because it is compared with the name
    // reported. Changechar has no phrase here; it is only a possible wrong answer.
    const QList<QPair<QString, QString>> said{
        {QStringLiteral("Properties"), QStringLiteral("character properties")},
        {QStringLiteral("Introduce"), QStringLiteral("introduce")},
        {QStringLiteral("Stop"), QStringLiteral("stop reading")},
        {QStringLiteral("default"), QStringLiteral("move me home")},
        {QStringLiteral("Date"), QStringLiteral("what is the date")},
        {QStringLiteral("Shut"), QStringLiteral("shut up")},
        {QStringLiteral("Future"), QStringLiteral("future")},
        {QStringLiteral("exit"), QStringLiteral("exit")},
    };
    QList<Phrase> phrases;
    // One rate serves all phrases, as the input's format is set once.
    int rate = 0;
    {
        // The block destroys the speech engine before memory is first measured.
        SpeechEngine engine;
        if (!engine.available()) {
            std::fprintf(stderr, "espeak-ng is not available\n");
            return 1;
        }
        Voice voice;
        voice.name = QStringLiteral("en-us+m2");
        for (const auto &[command, text] : said) {
            const Utterance u = engine.synthesize(text, voice);
            rate = u.sampleRate;
            // 0.3 s of silence before and 2 s after the speech. Samples are counted first and then
            // doubled to bytes, which keeps the 16-bit samples aligned: 22050 Hz gives 6615
            // samples, or 13230 bytes of lead.
            const QByteArray lead(qsizetype(rate) * 3 / 10 * 2, '\0');
            const QByteArray tail(qsizetype(rate) * 2 * 2, '\0');
            // The phrase ends at its last sample above 1 % of full scale.
            const auto *s = reinterpret_cast<const qint16 *>(u.pcm.constData());
            qsizetype last = u.pcm.size() / 2 - 1;
            while (last > 0 && std::abs(int(s[last])) < 328)
                --last;
            // Turns the sample index into a byte offset just past it, moved by the lead: index
            // 9999 after 13230 bytes gives 33230. With no sound at all, last is -1 and the offset
            // is the end of the lead.
            phrases.append({command, lead + u.pcm + tail, lead.size() + (last + 1) * 2});
        }
    }

    QElapsedTimer clock;
    clock.start();
    RealTimeInput *input = nullptr;
    Runtime::Options options;
    options.soundOutput = false;
    options.grabListeningKey = false;
    // The factory hands over ownership and keeps a plain pointer for loading phrases later. It
    // captures clock and input by reference, so both are declared before the runtime.
    options.audioInput = [&] {
        auto in = std::make_unique<RealTimeInput>(clock);
        input = in.get();
        return in;
    };
    Runtime runtime(std::move(options));
    auto control = runtime.createControl(QStringLiteral("Agent1"));
    if (!control->Characters().Load(QStringLiteral("Merlin"), QStringLiteral("Merlin.acs"))) {
        std::fprintf(stderr, "cannot load Merlin.acs (set HORAVOX_CHARACTERS)\n");
        return 1;
    }
    auto merlin = std::dynamic_pointer_cast<RuntimeCharacter>(control->Characters().Item(QStringLiteral("Merlin")));
    for (const auto &[name, voiceText] : commands)
        merlin->Commands().Add(name, name, voiceText, true, true);
    control->PropertySheet().setVisible(true);
    auto *voiceBox = runtime.optionsWindow()->findChild<QCheckBox *>(QStringLiteral("voiceInput"));
    // Lets the window's pending work finish, so that its memory counts as before voice input.
    QCoreApplication::processEvents();
    const double before = residentMiB();

    voiceBox->setChecked(true);
    VoiceControl *voice = runtime.voice();
    QElapsedTimer loading;
    loading.start();
    // The 50 ms limit makes the loop look at the state again even when no event arrives.
    while (voice->recognizer()->state() == VoiceRecognizer::State::Loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double loadMs = double(loading.elapsed());
    if (voice->recognizer()->state() != VoiceRecognizer::State::Ready) {
        std::fprintf(stderr, "%s\n", qPrintable(voice->recognizer()->error()));
        return 1;
    }
    input->format.setSampleRate(rate);
    input->format.setChannelCount(1);
    input->format.setSampleFormat(PcmFormat::Int16);

    QString chosen;
    qint64 chosenMs = -1;
    QObject::connect(control.get(), &Control::Command, &app, [&](const UserInput &in) {
        chosen = in.Name;
        chosenMs = clock.elapsed();
    });
    QString decidedWith;
    QObject::connect(voice, &VoiceControl::decided, &app,
                     [&](const QString &, const QString &command, const QString &) { decidedWith = command; });

    // One utterance; returns the time from the end of the phrase (or the key's release) to Command.
    auto once = [&](const Phrase &p, VoiceControl::Listen how, bool *right) -> double {
        // clear() makes the strings null. For decidedWith, null means no decision yet, while empty
        // but not null means a decision without a command, which ends the wait early.
        chosen.clear();
        decidedWith.clear();
        chosenMs = -1;
        input->pcm = p.pcm;
        input->phraseEndByte = p.endByte;
        voice->listen(merlin.get(), how);
        qint64 releasedMs = -1;
        QElapsedTimer guard;
        guard.start();
        while (chosenMs < 0 && guard.elapsed() < 15000) {
            // Short waits keep the key's release near its due time. The command's own time is
            // taken in its slot and does not depend on this loop.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            // Let go of the key 100 ms after the phrase, as a user does.
            if (how == VoiceControl::Listen::WhileHeld && releasedMs < 0 && input->phraseEndMs >= 0
                && clock.elapsed() >= input->phraseEndMs + 100) {
                releasedMs = clock.elapsed();
                voice->stopListening();
            }
            if (!voice->listening() && chosenMs < 0 && !decidedWith.isNull() && decidedWith.isEmpty()
                && guard.elapsed() > 100)
                break;
        }
        *right = chosen == p.command;
        // With the phrase ending at 2400, release at 2500 and Command at 2650, holding the key
        // gives 150 ms; the listening window would give 250. A command before the release yields
        // -1: judged for correctness but not timed.
        const qint64 from = how == VoiceControl::Listen::WhileHeld ? releasedMs : input->phraseEndMs;
        // Between utterances, as between a user's commands.
        QElapsedTimer pause;
        pause.start();
        // Events must keep running here, or listening could not end before the next phrase starts.
        while (pause.elapsed() < 200 || voice->listening())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return chosenMs >= 0 && from >= 0 ? double(chosenMs - from) : -1;
    };

    bool right = false;
    // The result is dropped. What the first utterance allocates is thus in the second memory
    // reading, and its start-up cost stays out of the times.
    once(phrases.front(), VoiceControl::Listen::WhileHeld, &right);   // warm
    const double after = residentMiB();

    for (const auto &[how, label] : {std::pair{VoiceControl::Listen::ForAWhile, "listening window, phrase end"},
                                     std::pair{VoiceControl::Listen::WhileHeld, "key held, key release"}}) {
        QList<double> ms;
        int correct = 0;
        // The phrases are taken in turn: 18 runs over 8 phrases play the first two three times and
        // the others twice.
        for (int i = 0; i < runs; ++i) {
            const double t = once(phrases[i % phrases.size()], how, &right);
            correct += right;
            if (t >= 0)
                ms.append(t);
        }
        std::printf("%s to Command: median %.0f ms, min %.0f, max %.0f (%d of %d heard right)\n", label,
                    median(ms), ms.isEmpty() ? 0 : *std::min_element(ms.begin(), ms.end()),
                    ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()), correct, runs);
    }
    voiceBox->setChecked(false);
    // Handles the events left by switching off before memory is read for the last time.
    QCoreApplication::processEvents();
    std::printf("recogniser load: %.0f ms\n", loadMs);
    std::printf("resident memory: %.1f MiB before voice input, %.1f MiB with it (+%.1f), %.1f MiB after it is "
                "turned off\n",
                before, after, after - before, residentMiB());
    return 0;
}
