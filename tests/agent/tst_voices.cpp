// The shipped characters' voices as heard: how loud speech and effects are
// in the rendered samples, and whether a recogniser bound to the clock's
// phrases understands every voice.
#include "agent/agentsettings.h"
#include "agent/characterfile.h"
#include "agent/soundoutput.h"
#include "agent/speechengine.h"
#include "core/phrases.h"

#include <QProcess>
#include <QtTest>

#include <pocketsphinx.h>

#include <array>
#include <cmath>
#include <numbers>

using namespace horavox;
using namespace horavox::agent;
using namespace Qt::StringLiterals;

namespace {

// Renders clock phrases in each character's voice through one shared speech engine, then judges
// the samples in two ways. The loudness test measures them at playback gain against espeak-ng's
// own output and against the effects and the beep. The recognition test resamples them to 16 kHz
// and decodes them with a grammar limited to clock phrases. Grammar and expected text are both
// built from the same number words, so a correct result matches as a plain string. The engine has
// to be available before either test runs.
const QString kCharacters = QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR);

// Levels are relative to 16-bit full scale. Silence and an empty rendering keep the -200 defaults,
// so later comparisons get a finite number instead of the logarithm of zero.
struct Level
{
    double peakDb = -200;
    double rmsDb = -200;
    bool clipped = false;
};

// Peak and loudness (RMS over the whole sound) of 16-bit samples played at gain.
Level measure(const QByteArray &pcm, double gain)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    // Two bytes make a sample, so an odd last byte is ignored: 5 bytes give 2 samples.
    const qsizetype n = pcm.size() / 2;
    double peak = 0;
    double sum = 0;
    Level level;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = s[i] * gain;
        // Tested on the scaled value before it is normalised: at gain 2 a sample of 16384 becomes
        // 32768 and counts as clipped.
        level.clipped = level.clipped || std::abs(v) >= 32767;
        peak = std::max(peak, std::abs(v) / 32768.0);
        sum += (v / 32768.0) * (v / 32768.0);
    }
    if (n > 0 && peak > 0) {
        level.peakDb = 20 * std::log10(peak);
        // The factor is 10 because the mean is of squares. A constant 0.5 gives 10*log10(0.25) =
        // -6.02, the same as its peak, 20*log10(0.5).
        level.rmsDb = 10 * std::log10(sum / double(n));
    }
    return level;
}

Voice voiceOf(const QString &character)
{
    const LoadResult loaded = loadCharacterFile(kCharacters + u'/' + character + u".acs"_s);
    // A file that fails to load yields a default Voice, not an error; the loudness test checks the
    // name before going on.
    return loaded.data ? loaded.data->voice : Voice{};
}

// espeak-ng's own rendering of text in the same voice, as 16-bit samples.
QByteArray espeakRendering(const Voice &voice, const QString &text)
{
    QProcess p;
    p.start(u"espeak-ng"_s, {u"-v"_s, voice.name, u"-p"_s, QString::number(voice.pitch), u"-s"_s,
                             QString::number(voice.rate), u"--stdout"_s, text});
    // False on a failed start as well as after ten seconds. The empty result then measures as -200
    // dB.
    if (!p.waitForFinished(10000))
        return {};
    const QByteArray wav = p.readAllStandardOutput();
    const qsizetype data = wav.indexOf("data");
    // Skips the four-byte chunk tag and its four-byte size. The size is not read: everything
    // behind it is taken as samples.
    return data < 0 ? QByteArray() : wav.mid(data + 8);
}

// The index is the number itself, so the order matters.
const QStringList kOnes{u"zero"_s,     u"one"_s,       u"two"_s,      u"three"_s,   u"four"_s,
                        u"five"_s,     u"six"_s,       u"seven"_s,    u"eight"_s,   u"nine"_s,
                        u"ten"_s,      u"eleven"_s,    u"twelve"_s,   u"thirteen"_s, u"fourteen"_s,
                        u"fifteen"_s,  u"sixteen"_s,   u"seventeen"_s, u"eighteen"_s, u"nineteen"_s};
// Indexed by the tens digit. The two blanks hold the places of 0 and 1, which numberWords() serves
// from kOnes.
const QStringList kTens{u""_s,      u""_s,     u"twenty"_s, u"thirty"_s,
                        u"forty"_s, u"fifty"_s};

// Takes 0 to 59. 45 becomes kTens[4] and kOnes[5], "forty five"; 30 becomes "thirty" with no
// "zero" after it.
QString numberWords(int n)
{
    if (n < 20)
        return kOnes.at(n);
    return n % 10 == 0 ? kTens.at(n / 10) : kTens.at(n / 10) + u' ' + kOnes.at(n % 10);
}

// A phrase of the clock as the words a listener hears.
QString heardWords(const QString &phrase)
{
    QString words;
    // Commas and full stops split words too, so "the time is 7,45" becomes "the time is seven
    // forty five". Case and outer blanks go because the comparison with the recogniser's text is
    // exact.
    for (QString token : phrase.toLower().split(QRegularExpression(u"[\\s,.]+"_s), Qt::SkipEmptyParts)) {
        bool number = false;
        const int n = token.toInt(&number);
        words += (number ? numberWords(n) : token) + u' ';
    }
    return words.trimmed();
}

// Every phrase the clock says, as a grammar.
QByteArray timeGrammar()
{
    QStringList hours, minutes;
    for (int h = 0; h <= 12; ++h)
        hours << numberWords(h);
    // Starts at 2 because the grammar spells out "one minute past" with its singular noun.
    for (int m = 2; m <= 59; ++m)
        minutes << numberWords(m);
    return QStringLiteral("#JSGF V1.0;\ngrammar clock;\n"
                          "<hour> = %1;\n<minutes> = %2;\n"
                          "public <time> = the time is ( midnight | <hour> o clock | half past <hour>"
                          " | one minute past <hour> | <minutes> minutes past <hour> | <hour> <minutes> );\n")
        .arg(hours.join(u" | "_s), minutes.join(u" | "_s))
        .toLatin1();
}

// The synthesiser's rate down to the recogniser's 16 kHz: a windowed-sinc
// low-pass under 8 kHz, then linear interpolation.
std::vector<int16> to16k(const QByteArray &pcm, int rate)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    constexpr int kTaps = 31;
    // A fraction of the source rate: at 22050 Hz it is about 0.317. Stopping at 7 kHz leaves 1 kHz
    // for the filter's gradual slope before the 8 kHz limit, above which sound would fold back
    // into the speech.
    const double cutoff = 7000.0 / rate;
    std::array<double, 2 * kTaps + 1> h{};
    double total = 0;
    for (int k = -kTaps; k <= kTaps; ++k) {
        const double x = 2 * cutoff * k;
        // The centre tap would be 0/0; 1 is the limit of the quotient there.
        const double sinc = k == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        // Tapers from 1.0 at the centre to 0.08 at both ends, which reduces the ripple of cutting
        // the sinc short.
        const double window = 0.54 + 0.46 * std::cos(std::numbers::pi * k / kTaps);
        h[size_t(k + kTaps)] = sinc * window;
        total += sinc * window;
    }
    std::vector<double> smooth(size_t(n), 0.0);
    for (qsizetype i = 0; i < n; ++i) {
        double acc = 0;
        for (int k = -kTaps; k <= kTaps; ++k)
            if (i + k >= 0 && i + k < n)
                acc += h[size_t(k + kTaps)] * s[i + k];
        // Dividing by the sum of the taps keeps a steady level unchanged. Neighbours beyond either
        // end count as zero, so the outermost 31 samples fade slightly.
        smooth[size_t(i)] = acc / total;
    }
    std::vector<int16> out;
    const double step = double(rate) / 16000.0;
    // The bound keeps smooth[i + 1] in range; empty input or a single sample gives no output. At
    // 22050 Hz each step advances about 1.378 source samples.
    for (double pos = 0; pos + 1 < double(n); pos += step) {
        const auto i = size_t(pos);
        const double f = pos - double(i);
        // Clamped before narrowing, since the filter can overshoot the 16-bit range and the cast
        // would wrap.
        out.push_back(int16(std::clamp(std::lround(smooth[i] + (smooth[i + 1] - smooth[i]) * f), -32768L, 32767L)));
    }
    return out;
}

// Owns a pocketsphinx decoder that can only answer with a phrase of timeGrammar(). Check ready()
// before hear(), which uses the decoder without testing it.
class Recogniser
{
public:
    Recogniser()
    {
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", "/usr/share/pocketsphinx/model/en-us/en-us",
                               "-dict", "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict",
                               "-logfn", "/dev/null", nullptr);
        m_ps = m_config ? ps_init(m_config) : nullptr;
        const QByteArray grammar = timeGrammar();
        // Loading the grammar does not select it; ps_set_search() does, by the same name. A
        // missing model stops the chain at the null decoder.
        m_ready = m_ps && ps_set_jsgf_string(m_ps, "clock", grammar.constData()) == 0
                  && ps_set_search(m_ps, "clock") == 0;
    }
    ~Recogniser()
    {
        if (m_ps)
            ps_free(m_ps);
        if (m_config)
            cmd_ln_free_r(m_config);
    }
    bool ready() const { return m_ready; }
    QString hear(const std::vector<int16> &samples)
    {
        ps_start_utt(m_ps);
        // The flags ask for the search to run now and say that this block is the whole utterance.
        ps_process_raw(m_ps, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(m_ps);
        int32 score = 0;
        const char *hyp = ps_get_hyp(m_ps, &score);
        // No hypothesis becomes an empty string, which the test counts as a miss.
        return hyp ? QString::fromLatin1(hyp) : QString();
    }

private:
    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_ps = nullptr;
    bool m_ready = false;
};

// Ten times of day covering every form of phrase.
const QList<std::pair<int, int>> kTimes{{14, 5},  {3, 15}, {21, 30}, {16, 0}, {5, 45},
                                        {19, 1},  {8, 20}, {9, 52},  {11, 38}, {0, 10}};

} // namespace

class TestVoices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void speechAsLoudAsEspeakAndEffectsBelow_data();
    void speechAsLoudAsEspeakAndEffectsBelow();
    void everyVoiceIsUnderstood_data();
    void everyVoiceIsUnderstood();

private:
    SpeechEngine m_engine;
};

void TestVoices::initTestCase()
{
    QVERIFY(m_engine.available());
}

void TestVoices::speechAsLoudAsEspeakAndEffectsBelow_data()
{
    QTest::addColumn<QString>("character");
    // Each name is both the row's label and the stem of its .acs file.
    for (const char *c : {"Merlin", "Genie", "Peedy", "Robby"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TestVoices::speechAsLoudAsEspeakAndEffectsBelow()
{
    QFETCH(QString, character);
    const Voice voice = voiceOf(character);
    QVERIFY(!voice.name.isEmpty());
    const QString text = core::timePhrase(14, 15);
    // What the sink plays at the default volume.
    const double gain = linearVolume(AgentSettings{}.volume);
    const Utterance u = m_engine.synthesize(text, voice);
    const Level speech = measure(u.pcm, gain);
    const Level reference = measure(espeakRendering(voice, text), 1.0);
    // Without this a failed espeak-ng run would show up as a loudness difference, not as a missing
    // reference.
    QVERIFY(reference.rmsDb > -60);
    qInfo("%s: speech peak %.1f rms %.1f dBFS; espeak-ng peak %.1f rms %.1f dBFS", qPrintable(character),
          speech.peakDb, speech.rmsDb, reference.peakDb, reference.rmsDb);
    QVERIFY2(std::abs(speech.rmsDb - reference.rmsDb) <= 1.0, "as loud as espeak-ng's own rendering");
    QVERIFY(!speech.clipped);
    QVERIFY(speech.peakDb < -0.5);

    QStringList sounds{u"pop"_s, u"chime"_s, u"whoosh"_s, u"sparkle"_s, u"thud"_s};
    for (const QString &name : sounds) {
        const Level effect = measure(belowSpeech(synthesizeEffect(name)), gain);
        // 6 dB is about half the amplitude: with a speech peak of -3 dBFS the effect may reach -9.
        // Peak and RMS are both tested because a short knock can peak high and still average low.
        QVERIFY2(effect.peakDb <= speech.peakDb - 6 && effect.rmsDb <= speech.rmsDb - 6,
                 qPrintable(u"%1: peak %2 rms %3 dBFS"_s.arg(name).arg(effect.peakDb).arg(effect.rmsDb)));
    }
    const Level beep = measure(belowSpeech(beepTone()), gain);
    QVERIFY(beep.peakDb <= speech.peakDb - 6 && beep.rmsDb <= speech.rmsDb - 6);
}

void TestVoices::everyVoiceIsUnderstood_data()
{
    speechAsLoudAsEspeakAndEffectsBelow_data();
}

void TestVoices::everyVoiceIsUnderstood()
{
    QFETCH(QString, character);
    Recogniser recogniser;
    QVERIFY(recogniser.ready());
    const Voice voice = voiceOf(character);
    QStringList missed;
    int understood = 0;
    for (const auto &[h, m] : kTimes) {
        const QString phrase = core::timePhrase(h, m);
        const Utterance u = m_engine.synthesize(phrase, voice);
        const QString heard = recogniser.hear(to16k(u.pcm, m_engine.sampleRate()));
        // The whole phrase must match; one wrong word makes it a miss.
        if (heard == heardWords(phrase))
            ++understood;
        else
            missed << u"\"%1\" heard as \"%2\""_s.arg(heardWords(phrase), heard);
    }
    qInfo("%s: %d of %d understood. %s", qPrintable(character), understood, int(kTimes.size()),
          qPrintable(missed.join(u"; "_s)));
    // Two misses in the ten times are tolerated for each voice.
    QVERIFY2(understood >= 8, qPrintable(missed.join(u"; "_s)));
}

QTEST_MAIN(TestVoices)
#include "tst_voices.moc"
