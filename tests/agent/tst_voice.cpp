// Voice commands: voice texts into a grammar, sound into the recogniser's
// format, and spoken commands (made here with espeak-ng) heard through the
// runtime's microphone path as their commands.
#include "agent/characterwindow.h"
#include "agent/optionswindow.h"
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"
#include "agent/speechengine.h"
#include "agent/voiceaudio.h"
#include "agent/voicecontrol.h"
#include "agent/voicegrammar.h"
#include "agent/voicerecognizer.h"
#include "agent/voicetip.h"
#include "tests/support/scriptedaudioinput.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace horavox::agent;
using namespace horavox::test;
using namespace Qt::StringLiterals;

namespace {

// One row of a command table: load passes name as both the command's name and its caption, and
// voice as the voice text the grammar is built from. The pointers refer to string literals, so
// rows need no owner.
struct VoiceCommand
{
    const char *name;
    const char *voice;
};

// The clock character's commands and the show's, as they are added.
const VoiceCommand kClockCommands[] = {
    {"Properties", "[Character] Properties"}, {"Changechar", "[Character] Change"},
    {"Introduce", "(Introduction | Introduce)"}, {"Stop", "Stop [Reading]"},
    {"default", "[Move Me]Home "}, {"Date", "What is the date?"}, {"Shut", "Shut Up"},
    {"Future", "Future"}, {"exit", "Exit"},
};
// Each row here is also in kClockCommands with the same voice text, so a phrase like "shut up"
// fits both characters and only the listener decides who gets it. The rows with show set to true
// in spokenCommandsAreHeardAsTheirCommands_data must name exactly these commands.
const VoiceCommand kShowCommands[] = {
    {"Properties", "[Character] Properties"}, {"Introduce", "(Introduction | Introduce)"},
    {"Stop", "Stop [Reading]"}, {"default", "[Move Me]Home "}, {"Shut", "Shut Up"},
};

// One channel is only the default; the stereo converter rows pass 2.
PcmFormat mono(int rate, PcmFormat::SampleFormat format = PcmFormat::Int16, int channels = 1)
{
    PcmFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(format);
    return f;
}

QByteArray silenceOf(int ms, int rate)
{
    // Sized for 16-bit mono. The product is taken in qsizetype so it cannot overflow an int, and
    // halting at whole samples before the times 2 keeps the byte count even: 300 ms at 22050 Hz is
    // 6615 samples, 13230 bytes.
    return QByteArray(qsizetype(rate) * ms / 1000 * 2, '\0');
}

// Speech of text in an espeak-ng voice, with a little silence around it as a microphone hears it.
QByteArray spoken(SpeechEngine &engine, const QString &text, const QString &voice, int *rate)
{
    Voice v;
    v.name = voice;
    const Utterance u = engine.synthesize(text, v);
    *rate = u.sampleRate;
    // The padding uses the utterance's own rate, since one buffer can have only one. At 22050 Hz
    // this puts 6615 silent samples before the phrase and 19845 after it.
    return silenceOf(300, u.sampleRate) + u.pcm + silenceOf(900, u.sampleRate);
}

QByteArray noise(int ms, int rate, double amplitude)
{
    // The fixed seed gives the same samples on each run, so a noise row cannot pass one time and
    // fail the next.
    QRandomGenerator random(7);
    QByteArray out;
    for (qsizetype i = 0; i < qsizetype(rate) * ms / 1000; ++i) {
        // generateDouble lies in [0, 1), so the times 2 minus 1 spreads it over [-1, 1). An
        // amplitude of 0.3 then peaks near 9830; amplitudes above 1 would leave the range of
        // qint16.
        const auto s = qint16(std::lround((random.generateDouble() * 2 - 1) * amplitude * 32767));
        out.append(reinterpret_cast<const char *>(&s), sizeof s);
    }
    return out;
}

QList<qint16> samples(const QByteArray &pcm)
{
    // Two bytes make a sample, and an odd last byte would be dropped. The bytes are copied rather
    // than cast in place, so the array need not be aligned for qint16.
    QList<qint16> out(pcm.size() / 2);
    std::memcpy(out.data(), pcm.constData(), size_t(out.size()) * 2);
    return out;
}

// A sine tone in the given format.
QByteArray tone(const PcmFormat &f, double hz, int ms, double amplitude)
{
    QByteArray out;
    const qsizetype frames = qsizetype(f.sampleRate()) * ms / 1000;
    for (qsizetype i = 0; i < frames; ++i) {
        // The phase is worked out anew from the frame number instead of being added up, so
        // rounding does not build up over a long tone. All channels of a frame get the same value.
        const double v = amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / f.sampleRate());
        for (int c = 0; c < f.channelCount(); ++c) {
            if (f.sampleFormat() == PcmFormat::Float) {
                const auto s = float(v);
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
            } else if (f.sampleFormat() == PcmFormat::Int32) {
                // Full scale is the largest qint32, so an amplitude up to 1 stays in range.
                const auto s = qint32(std::lround(v * 2147483647.0));
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
            } else {
                // Whatever is neither Float nor Int32 ends up here as 16-bit samples; the callers
                // pass only Int16 besides those two.
                const auto s = qint16(std::lround(v * 32767));
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
            }
        }
    }
    return out;
}

// Level of the samples in [from, to) as a share of full scale. The range must not be empty, as the
// sum is divided by its length. A sine of amplitude 0.5 gives 0.5 / sqrt(2), about 0.354.
double rms(const QList<qint16> &s, qsizetype from, qsizetype to)
{
    // A double, because one squared sample can reach about 2^30 and a few of them would overflow
    // an int.
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from)) / 32767.0;
}

// Trace lines of the runtime ("horavox.agent") while it exists.
class TraceCapture
{
public:
    // The debug rule is needed for the runtime's trace lines to be emitted at all; the handler
    // then collects them. Declare a capture before the VoiceStage it watches: locals are destroyed
    // in reverse, so the handler is still in place while the runtime shuts down.
    TraceCapture()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(u"horavox.agent.debug=true"_s);
        m_previous = qInstallMessageHandler(handler);
    }
    ~TraceCapture()
    {
        // The earlier handler comes back, so captures must end in the reverse order of their start
        // if they are ever nested.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules({});
    }
    static QStringList lines() { return s_lines; }
    static QStringList warnings() { return s_warnings; }

private:
    // Qt takes a plain function pointer as message handler, with no room for an object, which is
    // why this and both lists are static and shared by all captures.
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        // Lines of the runtime's category are kept at any level, those of "horavox.voice" only as
        // warnings. Nothing is passed on to the previous handler, so other messages do not show
        // while a capture exists.
        if (qstrcmp(ctx.category, "horavox.agent") == 0)
            s_lines << msg;
        else if (type == QtWarningMsg && qstrcmp(ctx.category, "horavox.voice") == 0)
            s_warnings << msg;
    }
    static inline QStringList s_lines;
    static inline QStringList s_warnings;
    QtMessageHandler m_previous;
};

// A runtime whose microphone is a script, with voice input turned on as a
// user does, through the options window.
struct VoiceStage
{
    // The options are built by a lambda called on the spot, because Runtime takes them in its
    // constructor. The microphone factory inside captures this, so a stage must stay at the
    // address where it was made.
    explicit VoiceStage(const QString &recogniserLibrary = {})
        : runtime([this, recogniserLibrary] {
              Runtime::Options o;
              o.soundOutput = false;
              // The tests start listening through hear, the menu entry or VoiceControl::listen, so
              // no key has to be taken from the desktop.
              o.grabListeningKey = false;
              o.voiceLibrary = recogniserLibrary;
              o.audioInput = [this] {
                  auto in = std::make_unique<ScriptedAudioInput>();
                  // Ownership goes to the caller with the return; the stage keeps a bare pointer,
                  // valid only as long as the runtime holds on to the input.
                  mic = in.get();
                  return in;
              };
              return o;
          }()),
          agent1(runtime.createControl(u"Agent1"_s)), agent2(runtime.createControl(u"Agent2"_s))
    {
    }

    void enableVoice(bool on = true)
    {
        // The property sheet is shown before the options window is asked for. The check box is
        // then found by its object name and used without a null test, so a renamed "voiceInput"
        // would crash here rather than fail a check.
        agent1->PropertySheet().setVisible(true);
        runtime.optionsWindow()->findChild<QCheckBox *>(u"voiceInput"_s)->setChecked(on);
    }

    // Loads a character and gives it the commands in [begin, end), in table order. A failed load
    // returns an empty pointer, which callers have to test before use. The two pointers let tables
    // of different length share one function.
    std::shared_ptr<RuntimeCharacter> load(Control &control, const QString &id, const QString &file,
                                           const VoiceCommand *begin, const VoiceCommand *end)
    {
        if (!control.Characters().Load(id, file))
            return {};
        auto c = std::dynamic_pointer_cast<RuntimeCharacter>(control.Characters().Item(id));
        // The fourth argument is the enabled flag: grammarFollowsTheCommandSets passes false there
        // for its disabled "Off" command.
        for (const VoiceCommand *s = begin; s != end; ++s)
            c->Commands().Add(QLatin1String(s->name), QLatin1String(s->name), QLatin1String(s->voice), true, true);
        return c;
    }

    // Listens as while the key is held: the script plays, then the key is let go.
    // Returns the decision: "<character> <command>", or "<character> -" when nothing matched.
    QString hear(RuntimeCharacter &listener, const QByteArray &pcm, const PcmFormat &format)
    {
        VoiceControl *voice = runtime.voice();
        // The spy is connected before listening starts, so that no decision can slip by.
        QSignalSpy decided(voice, &VoiceControl::decided);
        // The script and its format are set before listen, which opens the microphone. The format
        // must describe these bytes, as the converter takes rate and sample type from it.
        mic->pcm = pcm;
        mic->format = format;
        voice->listen(&listener, VoiceControl::Listen::WhileHeld);
        voice->stopListening();
        // QSignalSpy::wait counts only signals that arrive after it was called. The decision
        // therefore has to come through the event loop; one emitted inside listen or stopListening
        // would be reported as no decision.
        if (!decided.wait(10000))
            return u"(no decision)"_s;
        // The signal carries the character first and the command second, the latter empty when
        // nothing matched. So "shut up" said to genie gives "genie Shut", and silence gives "genie
        // -".
        const QString command = decided.first().at(1).toString();
        return decided.first().at(0).toString() + u' ' + (command.isEmpty() ? u"-"_s : command);
    }

    // Declared first because both controls are created from it, and members are destroyed in
    // reverse order, so the controls go before the runtime.
    Runtime runtime;
    std::unique_ptr<Control> agent1;
    std::unique_ptr<Control> agent2;
    // Being the last member, it is set to null after the runtime and the controls are constructed.
    // The factory that fills it must therefore not run before the stage is complete. It stays null
    // until the runtime first asks for an input.
    ScriptedAudioInput *mic = nullptr;
};

} // namespace

// Qt Test runs initTestCase before the other slots and cleanupTestCase after them, and a slot
// whose name ends in _data supplies the rows of its namesake. The tests lean on this: m_speech and
// m_rate are filled in initTestCase and only read afterwards, while the shared stage is made by
// the first test that needs it.
class TestVoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void voiceTextsBecomeGrammar_data();
    void voiceTextsBecomeGrammar();
    void heardWordsMatchTheirVoiceText_data();
    void heardWordsMatchTheirVoiceText();
    void badVoiceTextsAreLeftOutTheRestKept();
    void fillerWordsAreAPathOfNoCommand();
    void converterResamplesToSixteenKilohertz_data();
    void converterResamplesToSixteenKilohertz();
    void spokenCommandsAreHeardAsTheirCommands_data();
    void spokenCommandsAreHeardAsTheirCommands();
    void speechOutsideTheCommandsIsNotTakenForOne();
    void listenFromTheMenuTipAnimationAndTrace();
    void voiceInputIsOffUntilTurnedOnAndSaysWhenNoMicrophone();
    void recogniserLibraryThatCannotBeUsed_data();
    void recogniserLibraryThatCannotBeUsed();
    void withoutTheRecogniserLibraryVoiceInputSaysSo();
    void grammarFollowsTheCommandSets();

private:
    // One stage for the rows of spoken speech: loading the recogniser is the slow part.
    void makeStage()
    {
        // Each row calls makeStage, and only the first call does the work.
        if (m_stage)
            return;
        m_stage = std::make_unique<VoiceStage>();
        m_merlin = m_stage->load(*m_stage->agent1, u"Merlin"_s, u"Merlin.acs"_s, std::begin(kClockCommands),
                                 std::end(kClockCommands));
        m_genie = m_stage->load(*m_stage->agent2, u"genie"_s, u"genie.acs"_s, std::begin(kShowCommands),
                                std::end(kShowCommands));
        // Voice input is turned on after both characters have their commands, so recognition
        // starts with the two sets in place.
        m_stage->enableVoice();
    }

    // Spoken phrases made once: espeak-ng is used by one thread at a time.
    QHash<QString, QByteArray> m_speech;
    // Written by each call of spoken and checked against 22050 once at the end of initTestCase;
    // mono(m_rate) then describes every phrase in m_speech.
    int m_rate = 0;
    // The order matters: with the first voice Merlin hears the long phrase of a row and genie the
    // short one, with the second it is the other way round.
    QStringList m_voices{u"en-us+m2"_s, u"en+f2"_s};
    // Speech that is no command: sentences, and commands and a sentence played backwards.
    QStringList m_otherSpeech{u"the weather is nice today"_s, u"open the door please"_s,
                              u"banana window seven purple"_s, u"four two nine one six"_s,
                              u"can you hear me"_s, u"what time is it"_s, u"please turn the music down"_s,
                              u"thank you very much"_s, u"I am going home now"_s, u"stop the car"_s,
                              u"good morning"_s, u"the future is bright"_s};
    // Played backwards, these keep the loudness and length of speech but are no longer words.
    QStringList m_backwards{u"exit"_s, u"character properties"_s, u"change"_s, u"the weather is nice today"_s};
    // Declared before the characters, so that these are released first if the object is destroyed
    // without cleanupTestCase.
    std::unique_ptr<VoiceStage> m_stage;
    std::shared_ptr<RuntimeCharacter> m_merlin, m_genie;
};

void TestVoice::cleanupTestCase()
{
    // The characters are let go before the stage, so these pointers do not keep one alive beyond
    // its runtime.
    m_merlin.reset();
    m_genie.reset();
    m_stage.reset();
}

void TestVoice::initTestCase()
{
    // Local on purpose: the engine is gone when this function returns, before any runtime is
    // created, which keeps to the rule of one thread at a time.
    SpeechEngine engine;
    // A failure in initTestCase makes Qt Test skip all the other tests, so a missing engine or
    // model is reported once, with its reason, instead of as a row of odd failures.
    QVERIFY2(engine.available(), "espeak-ng is needed to make the spoken commands");
    QVERIFY2(VoiceModels::standard().missing().isEmpty(), qPrintable(VoiceModels::standard().missing()));
    // These must cover every phrase and shortPhrase in the rows of
    // spokenCommandsAreHeardAsTheirCommands_data. Samples are stored as voice, slash, text, such
    // as "en-us+m2/stop reading"; a phrase left out here gives an empty sample, which that test
    // rejects.
    QStringList texts{u"character properties"_s, u"properties"_s, u"character change"_s, u"change"_s,
                      u"introduction"_s, u"introduce"_s, u"stop reading"_s, u"stop"_s, u"move me home"_s,
                      u"home"_s, u"what is the date"_s, u"shut up"_s, u"future"_s, u"exit"_s};
    for (const QString &voice : std::as_const(m_voices))
        for (const QString &text : std::as_const(texts))
            m_speech.insert(voice + u'/' + text, spoken(engine, text, voice, &m_rate));
    for (const QString &voice : std::as_const(m_voices)) {
        for (const QString &text : std::as_const(m_otherSpeech))
            m_speech.insert(voice + u'/' + text, spoken(engine, text, voice, &m_rate));
        for (const QString &text : std::as_const(m_backwards)) {
            QList<qint16> s = samples(spoken(engine, text, voice, &m_rate));
            // Whole 16-bit samples are reversed, not bytes, which would swap the halves of each
            // sample and leave only noise. The padding turns round too, so 900 ms of silence now
            // leads and 300 ms follows.
            std::reverse(s.begin(), s.end());
            m_speech.insert(voice + u"/backwards "_s + text,
                            QByteArray(reinterpret_cast<const char *>(s.constData()), s.size() * 2));
        }
    }
    QCOMPARE(m_rate, 22050);
}

void TestVoice::voiceTextsBecomeGrammar_data()
{
    QTest::addColumn<QString>("voice");
    // An empty value means the text must be refused; the error column then holds the reason.
    QTest::addColumn<QString>("jsgf");
    QTest::addColumn<QString>("error");
    QTest::newRow("optional word") << u"[Character] Properties"_s << u"[character] properties"_s << QString();
    QTest::newRow("alternatives") << u"(Introduction | Introduce)"_s << u"(introduction | introduce)"_s << QString();
    QTest::newRow("no blank after bracket, trailing blank") << u"[Move Me]Home "_s << u"[move me] home"_s << QString();
    QTest::newRow("punctuation") << u"What is the date?"_s << u"what is the date"_s << QString();
    QTest::newRow("apostrophe kept, quotes dropped") << u"Don't 'stop'!"_s << u"don't stop"_s << QString();
    QTest::newRow("nested") << u"(Say [it] | tell (me | us)) now"_s << u"(say [it] | tell (me | us)) now"_s << QString();
    // A choice between a word and nothing is the same as an optional word, so it is written with
    // square brackets.
    QTest::newRow("empty alternative") << u"(Please | ) stop"_s << u"[please] stop"_s << QString();
    // The choice gets parentheses of its own, so the bar stays inside this one command.
    QTest::newRow("top-level alternatives") << u"Exit | Quit"_s << u"(exit | quit)"_s << QString();
    QTest::newRow("empty group ignored") << u"Stop ()"_s << u"stop"_s << QString();
    QTest::newRow("never closed") << u"[Character Properties"_s << QString() << u"\"[\" is never closed"_s;
    QTest::newRow("closes nothing") << u"Character] Properties"_s << QString() << u"\"]\" closes nothing"_s;
    // The report names the closing bracket, because it is met before the end of the text could
    // show the "(" as unclosed.
    QTest::newRow("mismatched") << u"(Stop]"_s << QString() << u"\"]\" closes nothing"_s;
    // Such a command could be satisfied by saying nothing at all.
    QTest::newRow("all optional") << u"[Character]"_s << QString() << u"every word of it is optional"_s;
    // Refused without an error: a text with no words is not a mistake but a command without a
    // voice. badVoiceTextsAreLeftOutTheRestKept relies on the same for its "MenuOnly" command,
    // which leaves no problem behind.
    QTest::newRow("no words") << u" ?! "_s << QString() << QString();
}

void TestVoice::voiceTextsBecomeGrammar()
{
    QFETCH(QString, voice);
    QFETCH(QString, jsgf);
    QFETCH(QString, error);
    const ParsedVoice parsed = parseVoiceText(voice);
    // The jsgf column doubles as the expected outcome, so a row that should parse needs a
    // non-empty expression.
    QCOMPARE(parsed.ok, !jsgf.isEmpty());
    QCOMPARE(parsed.error, error);
    if (parsed.ok)
        QCOMPARE(jsgfExpression(parsed.root), jsgf);
}

void TestVoice::heardWordsMatchTheirVoiceText_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("heard");
    QTest::addColumn<bool>("matches");
    QTest::newRow("optional said") << u"[Move Me]Home "_s << u"move me home"_s << true;
    QTest::newRow("optional left out") << u"[Move Me]Home "_s << u"home"_s << true;
    // The words in one pair of brackets are said together or not at all.
    QTest::newRow("optional in part") << u"[Move Me]Home "_s << u"move home"_s << false;
    QTest::newRow("alternative") << u"(Introduction | Introduce)"_s << u"introduce"_s << true;
    QTest::newRow("both alternatives") << u"(Introduction | Introduce)"_s << u"introduction introduce"_s << false;
    QTest::newRow("punctuation") << u"What is the date?"_s << u"what is the date"_s << true;
    QTest::newRow("too short") << u"What is the date?"_s << u"what is the"_s << false;
    QTest::newRow("nested") << u"(Say [it] | tell (me | us)) now"_s << u"tell us now"_s << true;
    // Silence must not count as a command, even though part of this text is optional.
    QTest::newRow("nothing") << u"Stop [Reading]"_s << QString() << false;
}

void TestVoice::heardWordsMatchTheirVoiceText()
{
    QFETCH(QString, voice);
    QFETCH(QString, heard);
    QFETCH(bool, matches);
    // A single command is built with a dictionary that knows every word, so only the matching is
    // under test: match returns the one entry or none.
    VoiceGrammar g = buildVoiceGrammar({{1, u"Merlin"_s, u"C"_s, voice}}, [](const QString &) { return true; });
    QCOMPARE(g.match(heard).size(), matches ? 1 : 0);
}

void TestVoice::badVoiceTextsAreLeftOutTheRestKept()
{
    // "horavox" is missing on purpose, while "shut" and "up" are known, so "(Shut Up" can fail
    // only for its bracket.
    const QSet<QString> dictionary{u"what"_s, u"is"_s, u"the"_s, u"date"_s, u"shut"_s, u"up"_s};
    const VoiceGrammar g = buildVoiceGrammar(
        {{1, u"Merlin"_s, u"Date"_s, u"What is the date?"_s},
         {1, u"Merlin"_s, u"Odd"_s, u"What is Horavox"_s},
         {1, u"Merlin"_s, u"Broken"_s, u"(Shut Up"_s},
         {1, u"Merlin"_s, u"MenuOnly"_s, QString()},
         {2, u"genie"_s, u"Shut"_s, u"Shut Up"_s}},
        [&dictionary](const QString &w) { return dictionary.contains(w); });
    // Two problems for three commands left out: the one without a voice text is dropped silently.
    // The order is that of the input.
    QCOMPARE(g.problems, (QStringList{
        u"Merlin: voice text \"What is Horavox\" of command \"Odd\" left out: the recogniser does not know the word \"horavox\""_s,
        u"Merlin: voice text \"(Shut Up\" of command \"Broken\" left out: \"(\" is never closed"_s}));
    QCOMPARE(g.entries.size(), 2);
    // Rules are numbered by the commands that survive, not by their place in the input: "Shut" is
    // the fifth entry and still becomes <c1>.
    QCOMPARE(g.jsgf, u"#JSGF V1.0;\ngrammar horavox;\npublic <command> = <c0> | <c1>;\n"
                     "<c0> = what is the date;\n<c1> = shut up;\n"_s);
    const auto heard = g.match(u"shut up"_s);
    QCOMPARE(heard.size(), 1);
    // The match carries the owner's number, which tells genie's "Shut" from a command of the same
    // name elsewhere.
    QCOMPARE(heard.front()->owner, quint64(2));
    // No commands give no grammar at all, rather than one with an empty choice.
    QVERIFY(buildVoiceGrammar({}, [](const QString &) { return true; }).jsgf.isEmpty());
}

void TestVoice::fillerWordsAreAPathOfNoCommand()
{
    // "stop" is a command's word and "zzz" unknown: neither may be filler.
    const VoiceGrammar g = buildVoiceGrammar({{1, u"Merlin"_s, u"Stop"_s, u"Stop [Reading]"_s},
                                              {1, u"Merlin"_s, u"Date"_s, u"What is the date?"_s}},
                                             [](const QString &w) { return w != u"zzz"; },
                                             {u"The"_s, u"door"_s, u"stop"_s, u"zzz"_s, u"open"_s, u"door"_s});
    QVERIFY2(g.jsgf.contains(u"public <command> = <c0> | <c1> | <filler>;"_s), qPrintable(g.jsgf));
    QVERIFY2(g.jsgf.contains(u"<filler> = <word> <word>*;"_s), qPrintable(g.jsgf));
    // Cuts out the text between "<word> = " and the next semicolon, which is the list of filler
    // words alone.
    const QString words = g.jsgf.section(u"<word> = "_s, 1).section(u';', 0, 0);
    // A weight stands between two slashes, so four slashes mean two words. Of the six given, "The"
    // and "stop" belong to commands, "zzz" is unknown and the second "door" is a repeat, which
    // leaves "door" and "open".
    QCOMPARE(words.count(u'/') / 2, 2);   // one weight each
    QVERIFY(words.contains(u" door"_s) && words.contains(u" open"_s));
    QVERIFY(!words.contains(u"stop"_s) && !words.contains(u"zzz"_s) && !words.contains(u"the"_s));
    // The filler path lets the recogniser return these words, but it has no entry, so they lead to
    // no command.
    QVERIFY(g.match(u"open door"_s).isEmpty());
    QCOMPARE(g.match(u"stop"_s).size(), 1);
    // The shipped list holds only words the recogniser's dictionary spells plainly.
    QVERIFY(voiceFillerWords().size() >= 100);
    for (const QString &w : voiceFillerWords())
        QVERIFY2(!w.isEmpty() && w == w.toLower() && !w.contains(u' '), qPrintable(w));
}

void TestVoice::converterResamplesToSixteenKilohertz_data()
{
    QTest::addColumn<PcmFormat>("format");
    QTest::newRow("16 kHz mono, as it is") << mono(16000);
    // The rates cover different ratios: 22050 Hz needs 320 output samples for 441 input ones,
    // 48000 Hz one for three, 44100 Hz 160 for 441, and 8000 Hz two for one.
    QTest::newRow("22050 Hz mono (espeak-ng)") << mono(22050);
    QTest::newRow("48 kHz stereo float") << mono(48000, PcmFormat::Float, 2);
    QTest::newRow("44100 Hz stereo 32-bit") << mono(44100, PcmFormat::Int32, 2);
    QTest::newRow("8 kHz mono") << mono(8000);
}

void TestVoice::converterResamplesToSixteenKilohertz()
{
    QFETCH(PcmFormat, format);
    const QByteArray in = tone(format, 1000, 1000, 0.5);
    // Pieces of odd sizes, as a device delivers them, give what one piece gives.
    PcmConverter whole(format), pieces(format);
    const QByteArray all = whole.push(in);
    QByteArray joined;
    // 1234 bytes is no whole number of stereo 32-bit frames: 154 frames of 8 bytes leave 2 over.
    // The converter has to keep the cut frame for the next push, as well as its filter state, or
    // the joined output would differ.
    for (qsizetype at = 0; at < in.size(); at += 1234)
        joined += pieces.push(in.mid(at, 1234));
    QCOMPARE(joined, all);

    const QList<qint16> out = samples(all);
    // A second of sound is a second long (less the filter's tail),
    QVERIFY2(std::abs(out.size() - 16000) <= 40, qPrintable(QString::number(out.size())));
    // at the level it had,
    QVERIFY2(std::abs(rms(out, 1000, 15000) - 0.5 / std::sqrt(2.0)) < 0.01, qPrintable(QString::number(rms(out, 1000, 15000))));
    // and the pitch it had: 1000 Hz crosses zero 2000 times a second.
    int crossings = 0;
    // The loop compares neighbours from sample 1000 to 14999, leaving out the filter's edges. That
    // is 13999 steps, about 0.875 s at 16 kHz, so the 2000 crossings of a full second become 1750.
    for (qsizetype i = 1001; i < 15000; ++i)
        crossings += (out[i - 1] < 0) != (out[i] < 0);
    QVERIFY2(std::abs(crossings - 1750) <= 3, qPrintable(QString::number(crossings)));

    // What the recogniser cannot use does not fold down into the speech band.
    if (format.sampleRate() > 32000) {
        // A 12 kHz tone lies above the 8 kHz limit of 16 kHz sound and without a filter would come
        // back at 4 kHz. A fresh converter is used so that nothing of the first tone is left in
        // it.
        PcmConverter high(format);
        const QList<qint16> folded = samples(high.push(tone(format, 12000, 500, 0.5)));
        // Half a second gives about 8000 samples; 500 are skipped at each end, where the tone's
        // sudden start and stop would show.
        QVERIFY2(rms(folded, 500, folded.size() - 500) < 0.01, qPrintable(QString::number(rms(folded, 500, folded.size() - 500))));
    }
}

void TestVoice::spokenCommandsAreHeardAsTheirCommands_data()
{
    QTest::addColumn<QString>("speech");     // key into m_speech, or "silence" / "noise"
    QTest::addColumn<QString>("listener");
    QTest::addColumn<QString>("decision");
    // Each clock command in both voices, optional words said in one and left
    // out in the other; the show's five, said to a show character, go to it.
    struct Row
    {
        const char *phrase;
        const char *shortPhrase;
        const char *command;
        bool show;
    };
    const Row rows[] = {
        {"character properties", "properties", "Properties", true},
        {"character change", "change", "Changechar", false},
        {"introduction", "introduce", "Introduce", true},
        {"stop reading", "stop", "Stop", true},
        {"move me home", "home", "default", true},
        {"what is the date", "what is the date", "Date", false},
        {"shut up", "shut up", "Shut", true},
        {"future", "future", "Future", false},
        {"exit", "exit", "exit", false},
    };
    // Each voice gives nine rows for Merlin and five for genie, 28 in all, and the three without
    // speech bring it to 31.
    for (qsizetype v = 0; v < m_voices.size(); ++v) {
        const QString voice = m_voices[v];
        for (const Row &r : rows) {
            // For the "stop" row, Merlin hears "stop reading" from the first voice and "stop" from
            // the second.
            const QString full = QLatin1String(v == 0 ? r.phrase : r.shortPhrase);
            QTest::addRow("%s, Merlin: %s", qPrintable(voice), qPrintable(full))
                << voice + u'/' + full << u"Merlin"_s << u"Merlin "_s + QLatin1String(r.command);
            if (r.show) {
                // The other length of the same phrase, so each voice says both forms of a show
                // command where they differ.
                const QString other = QLatin1String(v == 0 ? r.shortPhrase : r.phrase);
                QTest::addRow("%s, genie: %s", qPrintable(voice), qPrintable(other))
                    << voice + u'/' + other << u"genie"_s << u"genie "_s + QLatin1String(r.command);
            }
        }
    }
    QTest::newRow("silence") << u"silence"_s << u"Merlin"_s << u"Merlin -"_s;
    QTest::newRow("white noise") << u"noise"_s << u"Merlin"_s << u"Merlin -"_s;
    QTest::newRow("quiet noise") << u"quiet noise"_s << u"genie"_s << u"genie -"_s;
}

void TestVoice::spokenCommandsAreHeardAsTheirCommands()
{
    QFETCH(QString, speech);
    QFETCH(QString, listener);
    QFETCH(QString, decision);
    makeStage();
    QVERIFY(m_merlin && m_genie);
    VoiceStage *stage = m_stage.get();
    RuntimeCharacter *merlin = m_merlin.get();
    RuntimeCharacter *genie = m_genie.get();
    QByteArray pcm;
    // These three names are not keys of m_speech; their sound is made here, at the same rate as
    // the speech.
    if (speech == u"silence")
        pcm = silenceOf(2000, m_rate);
    else if (speech == u"noise")
        pcm = noise(2000, m_rate, 0.3);
    else if (speech == u"quiet noise")
        pcm = noise(2000, m_rate, 0.02);
    else
        pcm = m_speech.value(speech);
    // QHash::value returns an empty array for an unknown key, so a phrase missing from
    // initTestCase stops here instead of passing for silence.
    QVERIFY(!pcm.isEmpty());

    QSignalSpy toMerlin(stage->agent1.get(), &Control::Command);
    QSignalSpy toGenie(stage->agent2.get(), &Control::Command);
    RuntimeCharacter &who = listener == u"Merlin" ? *merlin : *genie;
    QCOMPARE(stage->hear(who, pcm, mono(m_rate)), decision);
    // Delivered as a menu pick is, to that character's control only.
    const QString command = decision.section(u' ', 1);
    // The sum of both spies catches a command delivered twice or to the wrong control as well as a
    // lost one. There is no further wait, so the control must have been told by the time hear
    // returns.
    QCOMPARE(toMerlin.size() + toGenie.size(), command == u"-" ? 0 : 1);
    if (command != u"-") {
        const QSignalSpy &spy = listener == u"Merlin" ? toMerlin : toGenie;
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().value<UserInput>().Name, command);
    }
    // Listening must end with the microphone closed, whatever was decided.
    QVERIFY(!stage->mic->isOpen);
}

void TestVoice::speechOutsideTheCommandsIsNotTakenForOne()
{
    makeStage();
    QVERIFY(m_stage && m_merlin);
    QStringList keys;
    for (const QString &voice : std::as_const(m_voices)) {
        for (const QString &text : std::as_const(m_otherSpeech))
            keys << voice + u'/' + text;
        for (const QString &text : std::as_const(m_backwards))
            keys << voice + u"/backwards "_s + text;
    }
    QStringList taken;
    for (const QString &key : std::as_const(keys)) {
        const QString decision = m_stage->hear(*m_merlin, m_speech.value(key), mono(m_rate));
        // Besides a wrong listener this catches "(no decision)", which would otherwise be counted
        // as a command taken.
        QVERIFY2(decision.startsWith(u"Merlin "_s), qPrintable(key + u": "_s + decision));
        if (decision != u"Merlin -")
            taken << u"\"%1\" as %2"_s.arg(key, decision.section(u' ', 1));
    }
    // Printed on success too, so the count can be followed when the filler words or the models
    // change. There are 12 sentences and 4 reversed phrases in two voices, 32 samples.
    qInfo("%d of %d samples of other speech gave no command; taken: %s", int(keys.size() - taken.size()),
          int(keys.size()), qPrintable(taken.join(u"; "_s)));
    // Measured: 18 of these 32 give no command; with commands alone in the
    // grammar 8 did, and every other one was taken for the nearest command.
    QVERIFY2(keys.size() - taken.size() >= 16, qPrintable(taken.join(u"; "_s)));
}

void TestVoice::listenFromTheMenuTipAnimationAndTrace()
{
    // Comes before the stage so that it sees all of the runtime's trace, from its start to its
    // end.
    TraceCapture trace;
    VoiceStage stage;
    auto merlin = stage.load(*stage.agent1, u"Merlin"_s, u"Merlin.acs"_s, std::begin(kClockCommands), std::end(kClockCommands));
    auto genie = stage.load(*stage.agent2, u"genie"_s, u"genie.acs"_s, std::begin(kShowCommands), std::end(kShowCommands));
    QVERIFY(merlin && genie);
    genie->MoveTo(200, 200, 0);
    genie->Show();
    // Showing and moving must be over first, or the animation recorded later might be one still
    // queued from here.
    QTRY_VERIFY(genie->shown() && genie->pending() == 0 && !genie->busy());
    stage.enableVoice();
    VoiceControl *voice = stage.runtime.voice();
    QVERIFY(stage.mic);
    // The input exists only once voice input is on, so the script cannot be set any earlier.
    stage.mic->format = mono(m_rate);
    // No key here: the phrase ends the listening window by itself.
    stage.mic->pcm = m_speech.value(m_voices[0] + u"/shut up"_s);

    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(30, 30), genie->window()->mapToGlobal(QPoint(30, 30)));
    QApplication::sendEvent(genie->window(), &press);
    QMenu *menu = nullptr;
    // The assignment inside the condition is meant: the macro tries again until a popup menu is
    // active, and menu then holds it.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QAction *listen = menu->findChild<QAction *>(u"agentMenuListen"_s);
    QVERIFY(listen);
    QCOMPARE(listen->text(), u"Listen"_s);

    // While it listens: the microphone open, the tip, the listening animation.
    QSignalSpy listening(voice, &VoiceControl::listeningChanged);
    QSignalSpy toGenie(stage.agent2.get(), &Control::Command);
    QSignalSpy toMerlin(stage.agent1.get(), &Control::Command);
    bool micOpen = false;
    QString animation, tip;
    // The state is recorded at the moment of the signal, since listening is already over when the
    // checks below run. This asks of VoiceControl that the microphone, animation and tip are all
    // set before it reports true.
    connect(voice, &VoiceControl::listeningChanged, this, [&](bool on) {
        if (on) {
            micOpen = stage.mic->isOpen;
            animation = genie->animationName();
            tip = voice->tip()->text();
        }
    });
    listen->trigger();
    menu->close();
    QTRY_COMPARE(toGenie.size(), 1);
    QCOMPARE(toGenie.first().first().value<UserInput>().Name, u"Shut"_s);
    QCOMPARE(toMerlin.size(), 0);   // Merlin has "Shut Up" too, but genie listened
    // Once on and once off; a third would mean the window had opened again.
    QCOMPARE(listening.size(), 2);
    QVERIFY(micOpen);
    QCOMPARE(animation, u"Listening"_s);
    QCOMPARE(tip, u"Listening\u2026"_s);
    QVERIFY(!stage.mic->isOpen);
    QVERIFY(!genie->listening());
    QVERIFY(genie->animationName() != u"Listening"_s);
    QVERIFY(voice->tip()->isVisible());
    // The tip begins with a capital letter whatever the voice text has, while the trace line below
    // holds the words in lower case.
    QCOMPARE(voice->tip()->text(), u"Heard \u201cShut up\u201d"_s);
    QVERIFY(trace.lines().contains(u"genie Heard [\"Shut\",\"shut up\"]"_s));
    // Beside the character it is for, until the answer's balloon comes.
    QVERIFY(voice->tip()->geometry().top() > genie->position().y());
    // Speaking opens the character's balloon, which has to take the tip's place.
    genie->Speak(u"No, you shut up."_s);
    QTRY_VERIFY(!voice->tip()->isVisible());

    // A noise that is not speech ends the window too, and nothing is chosen.
    stage.mic->pcm = noise(1500, m_rate, 0.3) + silenceOf(1000, m_rate);
    voice->listen(genie.get(), VoiceControl::Listen::ForAWhile);
    QVERIFY(voice->listening());
    // The limit is the longest a listening window may last plus two seconds, so the test also
    // holds if only that limit ends the window.
    QTRY_VERIFY_WITH_TIMEOUT(!voice->listening(), VoiceControl::kLongestMs + 2000);
    // The decision may come after listening has ended, so the text is waited for.
    QTRY_COMPARE(voice->tip()->text(), u"Nothing matched"_s);
    QCOMPARE(toGenie.size(), 1);
}

void TestVoice::voiceInputIsOffUntilTurnedOnAndSaysWhenNoMicrophone()
{
    VoiceStage stage;
    auto merlin = stage.load(*stage.agent1, u"Merlin"_s, u"Merlin.acs"_s, std::begin(kClockCommands), std::end(kClockCommands));
    merlin->Show();
    QTRY_VERIFY(merlin->shown() && merlin->pending() == 0);
    VoiceControl *voice = stage.runtime.voice();
    QVERIFY(!voice->enabled());
    QVERIFY(!voice->recognizer());   // nothing loaded, nothing listening
    // With voice input off, a request to listen is ignored.
    voice->listen(merlin.get(), VoiceControl::Listen::ForAWhile);
    QVERIFY(!voice->listening());

    // Opens the menu anew on each call, so the answer reflects the current settings. The object
    // names are copied before the menu is closed, and "(no menu)" stands for a menu that did not
    // come up.
    auto menuItems = [&] {
        QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(30, 30), merlin->window()->mapToGlobal(QPoint(30, 30)));
        QApplication::sendEvent(merlin->window(), &press);
        QMenu *menu = nullptr;
        if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }))
            return QStringList{u"(no menu)"_s};
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->objectName();
        menu->close();
        return names;
    };
    QVERIFY(!menuItems().contains(u"agentMenuListen"_s));

    stage.agent1->PropertySheet().setVisible(true);
    QWidget *options = stage.runtime.optionsWindow();
    auto *box = options->findChild<QCheckBox *>(u"voiceInput"_s);
    auto *key = options->findChild<QComboBox *>(u"listeningKey"_s);
    auto *status = options->findChild<QLabel *>(u"voiceStatus"_s);
    QVERIFY(box && key && status);
    QVERIFY(!box->isChecked());
    QCOMPARE(key->currentText(), u"Scroll Lock"_s);
    // The choice of key has no use until voice input is on, so it is enabled together with it.
    QVERIFY(!key->isEnabled());
    box->setChecked(true);
    QVERIFY(voice->enabled() && voice->recognizer());
    QVERIFY(key->isEnabled());
    QVERIFY(menuItems().contains(u"agentMenuListen"_s));
    // Offscreen no key can be grabbed: the window points to the menu entry.
    QVERIFY2(status->text().contains(u"choose \"Listen\" in the character's menu"_s), qPrintable(status->text()));
    key->setCurrentText(u"Pause"_s);
    QCOMPARE(key->currentText(), u"Pause"_s);

    // The microphone goes away: the window says so, listening says so, the rest works.
    stage.mic->setPresent(false);
    // Read without waiting, so the window must update its text within setPresent.
    QCOMPARE(status->text(), u"No microphone was found: voice commands cannot be heard."_s);
    voice->listen(merlin.get(), VoiceControl::Listen::ForAWhile);
    QVERIFY(!voice->listening());
    QCOMPARE(voice->tip()->text(), u"No microphone"_s);
    QVERIFY(!stage.mic->isOpen);
    stage.mic->setPresent(true);
    // Present but refusing to open is a separate case with its own tip, and must leave listening
    // off just the same.
    stage.mic->failOpen = true;
    voice->listen(merlin.get(), VoiceControl::Listen::ForAWhile);
    QVERIFY(!voice->listening());
    QCOMPARE(voice->tip()->text(), u"The microphone cannot be opened"_s);

    // Off again: the recogniser and its memory go.
    box->setChecked(false);
    // Checked directly after the box is cleared, so the recogniser has to be released within that
    // call.
    QVERIFY(!voice->enabled() && !voice->recognizer());
    QVERIFY(!menuItems().contains(u"agentMenuListen"_s));
}

void TestVoice::recogniserLibraryThatCannotBeUsed_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("error");
    // Only the start of the message is compared, as the text after it comes from the system's
    // loader.
    QTest::newRow("not installed")
        << u"libhoravox-no-recogniser.so.0"_s
        << u"the speech recogniser's library cannot be loaded (libhoravox-no-recogniser.so.0: cannot open"_s;
    // The C maths library loads without trouble but has no ps_args, so the failure comes from the
    // symbol lookup and not from opening the library.
    QTest::newRow("another library") << u"libm.so.6"_s << u"the speech recogniser's library libm.so.6 lacks ps_args"_s;
}

// The library is opened on the recogniser's thread when it is made: one
// that is not there, or is not the recogniser, fails the load with a reason,
// and what is asked of the recogniser afterwards does nothing.
void TestVoice::recogniserLibraryThatCannotBeUsed()
{
    QFETCH(QString, library);
    QFETCH(QString, error);
    VoiceModels models = VoiceModels::standard();
    // Everything but the library stays standard, so the models cannot be the cause of the failure.
    models.library = library;
    VoiceRecognizer recognizer(models);
    QSignalSpy loaded(&recognizer, &VoiceRecognizer::loaded);
    QSignalSpy heard(&recognizer, &VoiceRecognizer::heard);
    QVERIFY(loaded.wait(5000));
    QCOMPARE(loaded.first().at(0).toBool(), false);
    QCOMPARE(recognizer.state(), VoiceRecognizer::State::Failed);
    QVERIFY2(recognizer.error().startsWith(error), qPrintable(recognizer.error()));
    // The signal and error() must give the same reason, whichever of them a caller uses.
    QCOMPARE(loaded.first().at(1).toString(), recognizer.error());

    recognizer.setPhrases({{1, u"Merlin"_s, u"Date"_s, u"What is the date"_s}});
    recognizer.begin();
    recognizer.feed(m_speech.value(m_voices[0] + u"/what is the date"_s), mono(m_rate));
    // Even after a failed load, finish has to be answered with a heard signal. Whoever waits for
    // the result gets an empty one instead of waiting for ever.
    recognizer.finish();
    QVERIFY(heard.wait(5000));
    const auto result = heard.first().at(1).value<VoiceHeard>();
    QVERIFY(result.words.isEmpty() && result.commands.isEmpty());
}

// Turned on without the recogniser's library: one line on standard error,
// the options window says why, and the character never opens the microphone.
void TestVoice::withoutTheRecogniserLibraryVoiceInputSaysSo()
{
    VoiceStage stage(u"libhoravox-no-recogniser.so.0"_s);
    auto merlin = stage.load(*stage.agent1, u"Merlin"_s, u"Merlin.acs"_s, std::begin(kClockCommands), std::end(kClockCommands));
    merlin->Show();
    QTRY_VERIFY(merlin->shown() && merlin->pending() == 0);
    // Has to be set before voice input is turned on. Qt Test fails the test if the expected
    // message does not appear, so this also proves that the warning is printed.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^Horavox: voice commands are not available: the speech recogniser's "
                                            "library cannot be loaded \\(libhoravox-no-recogniser\\.so\\.0: .+\\)$"_s));
    stage.enableVoice();
    VoiceControl *voice = stage.runtime.voice();
    // The recogniser object exists even though its library does not: the load fails on its own
    // thread, which is why the state is waited for further down.
    QVERIFY(voice->enabled() && voice->recognizer());
    auto *status = stage.runtime.optionsWindow()->findChild<QLabel *>(u"voiceStatus"_s);
    QVERIFY(status);
    QTRY_COMPARE(voice->recognizer()->state(), VoiceRecognizer::State::Failed);
    QTRY_VERIFY2(status->text().startsWith(u"Voice commands are not available: the speech recogniser's library "
                                           "cannot be loaded ("_s),
                 qPrintable(status->text()));

    voice->listen(merlin.get(), VoiceControl::Listen::ForAWhile);
    QVERIFY(!voice->listening());
    QCOMPARE(voice->tip()->text(), u"Voice commands are not available"_s);
    // The pointer is still null if the runtime never asked for an input, which counts as never
    // opened.
    QCOMPARE(stage.mic ? stage.mic->opens : 0, 0);
    // The rest of the character goes on.
    merlin->Speak(u"Still here."_s);
    QTRY_VERIFY(merlin->pending() == 0);
}

void TestVoice::grammarFollowsTheCommandSets()
{
    TraceCapture trace;
    VoiceStage stage;
    auto merlin = stage.load(*stage.agent1, u"Merlin"_s, u"Merlin.acs"_s, std::begin(kClockCommands), std::end(kClockCommands));
    stage.enableVoice();
    VoiceRecognizer *recognizer = stage.runtime.voice()->recognizer();
    QSignalSpy built(recognizer, &VoiceRecognizer::grammarBuilt);
    QVERIFY(built.wait(5000));
    // The signal's argument lists the voice texts left out; the clock's own commands give none.
    QVERIFY(built.last().first().toStringList().isEmpty());

    // A voice text the recogniser cannot take is left out with a warning, once; the others stay.
    merlin->Commands().Add(u"Odd"_s, u"Odd"_s, u"Frobnicate the zorblax"_s, true, true);
    merlin->Commands().Add(u"Off"_s, u"Off"_s, u"Exit"_s, false, true);
    QVERIFY(built.wait(5000));
    // Both unknown words are named in one message, while "the" is known and not mentioned. "Off"
    // causes no problem, as its voice text is a proper one.
    QCOMPARE(built.last().first().toStringList(),
             QStringList{u"Merlin: voice text \"Frobnicate the zorblax\" of command \"Odd\" left out: "
                         "the recogniser does not know the words \"frobnicate\", \"zorblax\""_s});
    QCOMPARE(TraceCapture::warnings(), built.last().first().toStringList());
    const QByteArray date = m_speech.value(m_voices[1] + u"/what is the date"_s);
    QCOMPARE(stage.hear(*merlin, date, mono(m_rate)), u"Merlin Date"_s);
    // Still one: listening again must not repeat the warning for a text already reported.
    QCOMPARE(TraceCapture::warnings().size(), 1);

    // A command taken away is heard no more; a new one is.
    merlin->Commands().Remove(u"Date"_s);
    // There is no wait for the new grammar, so hear must already use the changed set. The check is
    // only for "not Date", because speech outside the commands can still be taken for another one.
    QVERIFY(stage.hear(*merlin, date, mono(m_rate)) != u"Merlin Date"_s);
    merlin->Commands().Add(u"When"_s, u"When"_s, u"(What | Which) is the date"_s, true, true);
    // The same recording now goes to a command added after the removal, through the first of its
    // two alternatives.
    QCOMPARE(stage.hear(*merlin, date, mono(m_rate)), u"Merlin When"_s);
    // A disabled or hidden command is not heard: "Exit" was added disabled
    // after the enabled one, so it still goes to "exit".
    const QByteArray exit = m_speech.value(m_voices[0] + u"/exit"_s);
    QCOMPARE(stage.hear(*merlin, exit, mono(m_rate)), u"Merlin exit"_s);
    merlin->Commands().RemoveAll();
    // With no commands left, listening must still end in a decision, and it can only be that
    // nothing matched.
    QCOMPARE(stage.hear(*merlin, exit, mono(m_rate)), u"Merlin -"_s);

    // An unloaded character's commands go with it.
    auto genie = stage.load(*stage.agent2, u"genie"_s, u"genie.acs"_s, std::begin(kShowCommands), std::end(kShowCommands));
    const QByteArray shut = m_speech.value(m_voices[1] + u"/shut up"_s);
    QCOMPARE(stage.hear(*genie, shut, mono(m_rate)), u"genie Shut"_s);
    // The test still holds a pointer to genie, so it is the unloading itself that must take the
    // commands out, not the end of the object.
    QVERIFY(stage.agent2->Characters().Unload(u"genie"_s));
    // Merlin has had no commands since RemoveAll, so a match here could only come from something
    // genie left behind.
    QCOMPARE(stage.hear(*merlin, shut, mono(m_rate)), u"Merlin -"_s);
}

// With Qt Widgets in use this macro creates a QApplication, which the menus and windows need. The
// moc output is included after it because the Q_OBJECT class is defined in a source file rather
// than a header.
QTEST_MAIN(TestVoice)
#include "tst_voice.moc"
