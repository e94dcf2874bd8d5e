// Speech timing from espeak-ng: word and mouth events, plain-text handling.
#include "agent/characterfile.h"
#include "agent/speechengine.h"
#include "agent/speechservice.h"
#include "agent/speechstream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <malloc.h>

using namespace horavox::agent;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(horavox::agent::Voice)

class TestSpeech : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void wordEventsFollowTheText_data();
    void wordEventsFollowTheText();
    void markupIsSpokenAsPlainText_data();
    void markupIsSpokenAsPlainText();
    void audioMatchesDuration();
    void rateScalesTheSpeech();
    void estimatedTimingsWithoutSynthesiser();
    void spokenCharsAndMouthFollowTime();
    void mouthForPhoneme_data();
    void mouthForPhoneme();
    void serviceMakesUtterancesInTurn();
    void streamedSpeechStaysALittleAhead();
    void streamReadsAndDropsAcrossPieces();
    void streamHoldsAnAnnouncementAndNoMore();
    void streamedSpeechIsTheWholeSpeech_data();
    void streamedSpeechIsTheWholeSpeech();
    void shippedVoicesAreTheirOwn();
    void mbrolaVoicesStartNoProgram_data();
    void mbrolaVoicesStartNoProgram();
    void voicesAreTheOnesNamed_data();
    void voicesAreTheOnesNamed();
    void engineLetsGoAndSpeaksAgain();
    void speakingAgainLeavesNothingBehind();
    void otherLanguagesKeepTheSynthesiserOpen();
    void serviceLetsGoAfterAQuietSpell();

private:
    // Borrowed from the static in initTestCase(), so it is not deleted here; null until that has
    // run.
    SpeechEngine *m_engine = nullptr;
};

void TestSpeech::initTestCase()
{
    // Static, so the engine outlives this function and serves the tests that follow through
    // m_engine.
    static SpeechEngine engine;
    m_engine = &engine;
    QVERIFY2(m_engine->available(), "espeak-ng or its data (espeak-ng-data) is missing");
    // The tests below count on this rate in their sums: with 16-bit mono samples a second is 22050
    // * 2 = 44100 bytes.
    QCOMPARE(m_engine->sampleRate(), 22050);
}

void TestSpeech::wordEventsFollowTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");   // words that must each begin an event
    QTest::newRow("time") << QStringLiteral("The time is 15 minutes past 2.")
                          << QStringList{u"The"_s, u"time"_s, u"is"_s, u"15"_s, u"minutes"_s, u"past"_s, u"2"_s};
    QTest::newRow("greeting") << QStringLiteral("good morning, Nobody")
                              << QStringList{u"good"_s, u"morning"_s, u"Nobody"_s};
    // Positions must count UTF-16 units of the QString. The emoji takes two, so "smile" starts at
    // 15; counted in code points it would be 14, in UTF-8 bytes 19, and the text cut out there
    // would not be the word.
    QTest::newRow("accents and emoji") << QStringLiteral("héllo 😀 wörld smile")
                                       << QStringList{u"héllo"_s, u"wörld"_s, u"smile"_s};
    // The control characters must not shift what follows: "two" still starts at 5 and "three" at
    // 10.
    QTest::newRow("control characters") << QStringLiteral("one\x01 two\x1b three")
                                        << QStringList{u"one"_s, u"two"_s, u"three"_s};
}

void TestSpeech::wordEventsFollowTheText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    const Utterance u = m_engine->synthesize(text, Voice{});
    QVERIFY(!u.words.isEmpty());
    // Both start at -1 so that a first event at time 0 and position 0 passes.
    qint64 lastMs = -1;
    qsizetype lastStart = -1;
    QStringList spoken;
    for (const WordEvent &w : u.words) {
        QVERIFY(w.start >= 0 && w.start + w.length <= text.size());
        QVERIFY2(w.audioMs >= lastMs, "audio positions go back");
        QVERIFY2(w.start > lastStart, "text positions go back");
        QVERIFY(w.audioMs <= u.durationMs);
        lastMs = w.audioMs;
        lastStart = w.start;
        // Cutting the word out of the original text tests start and length together: an offset
        // wrong by one gives a string that is not in the expected list.
        spoken << text.mid(w.start, w.length);
    }
    // Containment, not equality: further events are allowed, since the emoji may be spoken as
    // words of its own.
    for (const QString &word : words)
        QVERIFY2(spoken.contains(word), qPrintable(word + u" not among "_s + spoken.join(u'|')));
}

void TestSpeech::markupIsSpokenAsPlainText_data()
{
    QTest::addColumn<QString>("text");
    // Must occur in the text of its row, since its place there is looked up with indexOf().
    QTest::addColumn<QString>("inside");   // a stretch that markup handling would swallow
    QTest::newRow("ssml") << QStringLiteral("<speak>hello</speak> there") << QStringLiteral("<speak>");
    QTest::newRow("break") << QStringLiteral("wait <break time=\"3s\"/> done") << QStringLiteral("<break time=\"3s\"/>");
    QTest::newRow("phonemes") << QStringLiteral("say [[h@'loU]] now") << QStringLiteral("[[h@'loU]]");
    QTest::newRow("mark") << QStringLiteral("a <mark name=\"x\"/> b") << QStringLiteral("<mark name=\"x\"/>");
}

void TestSpeech::markupIsSpokenAsPlainText()
{
    QFETCH(QString, text);
    QFETCH(QString, inside);
    const Utterance u = m_engine->synthesize(text, Voice{});
    const qsizetype from = text.indexOf(inside);
    // One past the stretch, so the range is half open. In the "mark" row the markup runs from 2 to
    // 18: an event at 2 counts, the one for "b" at 19 does not.
    const qsizetype to = from + inside.size();
    // Taken as text, the stretch is spoken: some word event begins inside it.
    const bool covered = std::any_of(u.words.begin(), u.words.end(),
                                     [&](const WordEvent &w) { return w.start >= from && w.start < to; });
    // The duration limit after this grows with the text, 400 ms a word on top of the 3000: five
    // word events may take just under 5 s.
    QVERIFY2(covered, "the markup-looking text was not spoken");
    // The three-second break of SSML does not happen.
    QVERIFY(u.durationMs < 3000 + 400 * u.words.size());
}

void TestSpeech::audioMatchesDuration()
{
    const Utterance u = m_engine->synthesize(QStringLiteral("The time is half past 2."), Voice{});
    QCOMPARE(u.sampleRate, 22050);
    // Two bytes a sample: 44100 bytes are 22050 samples, hence 1000 ms. Widened to 64 bits before
    // the multiplication, and rounded down by the division.
    QCOMPARE(u.durationMs, qint64(u.pcm.size() / 2) * 1000 / 22050);
    // Also guarantees that there are samples, which the search for the loudest one below needs: on
    // an empty range it would dereference the end.
    QVERIFY(u.durationMs > 800 && u.durationMs < 5000);
    // Speech is not silence, and the mouth moves through more than one shape.
    const auto *s = reinterpret_cast<const qint16 *>(u.pcm.constData());
    QVERIFY(*std::max_element(s, s + u.pcm.size() / 2) > 3000);
    QSet<int> shapes;
    for (const MouthEvent &m : u.mouth)
        shapes.insert(int(m.shape));
    QVERIFY(shapes.size() >= 3);
}

void TestSpeech::rateScalesTheSpeech()
{
    const QString text = QStringLiteral("Every utterance goes through the speaking pipeline.");
    Voice voice;
    voice.rate = 160;
    const Utterance normal = m_engine->synthesize(text, voice, 100);
    const Utterance fast = m_engine->synthesize(text, voice, 200);
    // Twice the rate would halve the length if everything shrank alike; three quarters leaves room
    // for parts that do not.
    QVERIFY(fast.durationMs < normal.durationMs * 3 / 4);
    // The second argument is a percentage of the first: 160 at 200 gives 320. The next two meet
    // the limits: 300 at 200 would be 600 and is held at 450, 100 at 50 would be 50 and is raised
    // to 80.
    QCOMPARE(SpeechEngine::scaledRate(160, 200), 320);
    QCOMPARE(SpeechEngine::scaledRate(300, 200), 450);
    QCOMPARE(SpeechEngine::scaledRate(100, 50), 80);
}

void TestSpeech::estimatedTimingsWithoutSynthesiser()
{
    // The uneven spaces are the point: words start at 2, 6 and 12 in the text as given, so leading
    // and repeated spaces must be counted in the positions but make no words.
    const Utterance u = estimateUtterance(QStringLiteral("  one two   three "), 120);
    QVERIFY(u.pcm.isEmpty());
    QCOMPARE(u.words.size(), 3);
    QCOMPARE(u.words[0].start, 2);
    QCOMPARE(u.words[1].start, 6);
    QCOMPARE(u.words[2].start, 12);
    QCOMPARE(u.words[2].length, 5);
    QCOMPARE(u.words[0].audioMs, 0);
    QVERIFY(u.words[1].audioMs > 0 && u.words[2].audioMs > u.words[1].audioMs);
    // Three words at 120 a minute: about a second and a half.
    QVERIFY(u.durationMs >= 1000 && u.durationMs <= 2000);
}

void TestSpeech::spokenCharsAndMouthFollowTime()
{
    Utterance u;
    u.text = QStringLiteral("ab cd ef");
    u.durationMs = 900;
    // Each word is start, length and time in ms: the second covers characters 3 and 4 and begins
    // at 300. Mouth events give the time first.
    u.words = {{0, 2, 0}, {3, 2, 300}, {6, 2, 600}};
    u.mouth = {{0, MouthShape::Open}, {250, MouthShape::Round}, {500, MouthShape::Closed}};
    // A word counts in full from the moment it begins: nothing before 0, 2 characters until 299,
    // then 3 + 2 = 5 at 300.
    QCOMPARE(u.spokenChars(-1), 0);
    QCOMPARE(u.spokenChars(0), 2);
    QCOMPARE(u.spokenChars(299), 2);
    QCOMPARE(u.spokenChars(300), 5);
    QCOMPARE(u.spokenChars(900), 8);
    QCOMPARE(u.mouthAt(100), MouthShape::Open);
    QCOMPARE(u.mouthAt(300), MouthShape::Round);
    QCOMPARE(u.mouthAt(950), MouthShape::Closed);
    // What to wake for next: words, mouth shapes, the end.
    QCOMPARE(u.nextEventAfter(-1), 0);
    // Strictly after the time asked, and the earliest of both lists: from 0 the word at 0 is past,
    // and the mouth event at 250 comes before the word at 300.
    QCOMPARE(u.nextEventAfter(0), 250);
    QCOMPARE(u.nextEventAfter(260), 300);
    QCOMPARE(u.nextEventAfter(550), 600);
    QCOMPARE(u.nextEventAfter(600), 900);
    // -1 means nothing is left to wake for.
    QCOMPARE(u.nextEventAfter(900), -1);
    // Asked again from an earlier time, the cursors start over.
    QCOMPARE(u.spokenChars(0), 2);
    QCOMPARE(u.mouthAt(100), MouthShape::Open);
    // Still being made: the end of what was made is not the end of the text.
    u.complete = false;
    u.durationMs = 400;
    // 500 lies past the 400 ms made so far, yet the answer is the end of the word begun at 300,
    // not the 8 characters of the whole text.
    QCOMPARE(u.spokenChars(500), 5);
}

void TestSpeech::mouthForPhoneme_data()
{
    QTest::addColumn<QString>("phoneme");
    QTest::addColumn<int>("shape");
    QTest::newRow("pause") << u"_:"_s << int(MouthShape::Closed);
    QTest::newRow("m") << u"m"_s << int(MouthShape::Closed);
    QTest::newRow("f") << u"f"_s << int(MouthShape::Closed);
    // The stress mark in front must not hide the vowel.
    QTest::newRow("stressed a") << u"'a"_s << int(MouthShape::Open);
    QTest::newRow("aI") << u"aI"_s << int(MouthShape::Open);
    QTest::newRow("u:") << u"u:"_s << int(MouthShape::Round);
    QTest::newRow("oU") << u"oU"_s << int(MouthShape::Round);
    // Rounding at the end of a diphthong wins over its open start, whereas "aI" above stays open.
    QTest::newRow("aU") << u"aU"_s << int(MouthShape::Round);
    QTest::newRow("w") << u"w"_s << int(MouthShape::Round);
    QTest::newRow("i:") << u"i:"_s << int(MouthShape::Wide);
    QTest::newRow("s") << u"s"_s << int(MouthShape::Wide);
    QTest::newRow("k") << u"k"_s << int(MouthShape::Open);
}

void TestSpeech::mouthForPhoneme()
{
    QFETCH(QString, phoneme);
    QFETCH(int, shape);
    // Qualified because this slot has the same name: unqualified, the call would find the member
    // and not the function under test.
    QCOMPARE(int(horavox::agent::mouthForPhoneme(phoneme)), shape);
}

void TestSpeech::serviceMakesUtterancesInTurn()
{
    const auto service = SpeechService::shared();
    QCOMPARE(SpeechService::shared(), service);
    // Connected before the requests, so that no result can be missed.
    QSignalSpy ready(service.get(), &SpeechService::ready);
    Voice fast;
    fast.rate = 300;
    const quint64 first = service->synthesize(u"first"_s, Voice{}, 100);
    const quint64 second = service->synthesize(u"and the second one"_s, fast, 100);
    // Tickets rise, and the results must come in that order although the second asks for another
    // voice rate.
    QVERIFY(second > first);
    QTRY_COMPARE(ready.size(), 2);
    QCOMPARE(ready[0][0].value<quint64>(), first);
    QCOMPARE(ready[1][0].value<quint64>(), second);
    const Utterance a = ready[0][1].value<Utterance>();
    const Utterance b = ready[1][1].value<Utterance>();
    QCOMPARE(a.text, u"first"_s);
    QCOMPARE(b.text, u"and the second one"_s);
    QVERIFY(!a.pcm.isEmpty() && b.words.size() == 4);
}

void TestSpeech::streamedSpeechStaysALittleAhead()
{
    // About 80 s of speech, made into a stream that may hold 1 s unplayed.
    QString text;
    for (int i = 0; i < 50; ++i)
        text += u"The time is half past two. "_s;
    const auto service = SpeechService::shared();
    QSignalSpy started(service.get(), &SpeechService::streamStarted);
    // In bytes: one second of sound. The check on mostAhead below allows 22050 bytes more, half a
    // second, for the piece that crosses the limit.
    constexpr qsizetype ahead = 22050 * 2;
    auto stream = std::make_shared<SpeechStream>(ahead);
    const quint64 ticket = service->stream(stream, text, Voice{}, 100);
    QTRY_COMPARE(started.size(), 1);
    QCOMPARE(started[0][0].value<quint64>(), ticket);
    // The first sound is there long before the whole could have been made.
    QVERIFY(!stream->complete());
    QList<WordEvent> words;
    QList<MouthEvent> mouth;
    QByteArray chunk(4096, Qt::Uninitialized);
    qint64 read = 0;
    qint64 mostAhead = 0;
    QElapsedTimer clock;
    clock.start();
    // Complete alone is not enough, as the last sound may still wait unread; the loop ends once
    // that is drained too. The clock keeps a stalled maker from hanging the test.
    while (!(stream->complete() && stream->bytesRead() == stream->bytesMade()) && clock.elapsed() < 20000) {
        // Measured before the read, when the most is waiting.
        mostAhead = std::max(mostAhead, stream->bytesMade() - stream->bytesRead());
        const qsizetype n = stream->read(chunk.data(), chunk.size());
        read += n;
        // Adds to the lists, which therefore hold the events of the whole text at the end. Called
        // after every read, the last one included.
        stream->takeEvents(words, mouth);
        if (n == 0)
            QThread::msleep(1);
    }
    QVERIFY(stream->complete());
    QCOMPARE(read, stream->bytesMade());
    // More than 60 s of sound, so the text was far longer than the stream may hold and the limit
    // was really put to use.
    QVERIFY2(read > 60 * 22050 * 2, qPrintable(QString::number(read)));
    // Never more waited than the limit and one piece of synthesis.
    QVERIFY2(mostAhead <= ahead + 22050, qPrintable(QString::number(mostAhead)));
    // Six words in each of the 50 sentences.
    QCOMPARE(words.size(), 300);
    QCOMPARE(words.back().start, text.lastIndexOf(u"two"_s));
    QVERIFY(!mouth.isEmpty());

    // A listener that lets go stops the maker at once.
    auto dropped = std::make_shared<SpeechStream>(ahead);
    service->stream(dropped, text, Voice{}, 100);
    // The maker must be at work before the listener lets go, or the test would show nothing about
    // stopping it.
    QTRY_VERIFY(dropped->bytesMade() > 0);
    StreamHandle(dropped).release();
    QTRY_VERIFY(started.size() == 2);
    // Taken after the release; the same count 50 ms later shows that nothing more was made.
    const qint64 made = dropped->bytesMade();
    QTest::qWait(50);
    QCOMPARE(dropped->bytesMade(), made);
}

void TestSpeech::streamHoldsAnAnnouncementAndNoMore()
{
    // Unheard, an announcement is made whole at once, so the speech thread is
    // free for the next one...
    SpeechStream announcement;
    m_engine->synthesizeInto(announcement, u"Good evening. The time is 15 minutes past 2, and the alarm rings at seven."_s,
                             Voice{u"en-us+klatt3"_s, 20, 135});
    QVERIFY(announcement.complete());
    QVERIFY2(announcement.bytesMade() > 4 * 22050 * 2, qPrintable(QString::number(announcement.bytesMade())));
    // ...while of a long text no more than the bound and a piece waits.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"The time is half past two. "_s;
    auto stream = std::make_shared<SpeechStream>();
    const auto service = SpeechService::shared();
    service->stream(stream, text, Voice{}, 100);
    QTRY_VERIFY_WITH_TIMEOUT(stream->bytesMade() >= SpeechStream::kDefaultAheadBytes, 10000);
    QTest::qWait(200);
    QVERIFY2(stream->bytesMade() <= SpeechStream::kDefaultAheadBytes + 22050,
             qPrintable(QString::number(stream->bytesMade())));
    QVERIFY(!stream->complete());
    StreamHandle(stream).release();
}

void TestSpeech::streamReadsAndDropsAcrossPieces()
{
    // A limit far above the 16 bytes pushed, since one thread both pushes and reads here and the
    // limit is not under test.
    SpeechStream stream(1 << 20);
    QByteArray made;
    // The empty piece is accepted too and must not stop a read that comes upon it.
    for (const char *piece : {"abc", "defgh", "", "ij", "klmnop"}) {
        QVERIFY(stream.push(piece, qsizetype(std::strlen(piece)), {}, {}));
        made += piece;
    }
    QCOMPARE(stream.bytesMade(), made.size());
    char out[16] = {};
    // A read that ends inside a piece, one that spans three, and a drop inside one.
    QCOMPARE(stream.read(out, 2), 2);
    QCOMPARE(QByteArray(out, 2), made.left(2));
    QCOMPARE(stream.read(out, 6), 6);
    QCOMPARE(QByteArray(out, 6), made.mid(2, 6));
    // A position counted from the start of the stream, not an amount. 8 bytes are read, so "ijkl"
    // is dropped and "mnop" is left for the next read.
    stream.discardTo(12);
    QCOMPARE(stream.bytesRead(), 12);
    stream.discardTo(5);   // behind what was read: nothing
    QCOMPARE(stream.bytesRead(), 12);
    QCOMPARE(stream.read(out, sizeof out), 4);
    QCOMPARE(QByteArray(out, 4), made.mid(12));
    // Zero means nothing is waiting, not that the stream has ended: the push after it is taken and
    // read as usual.
    QCOMPARE(stream.read(out, sizeof out), 0);
    QVERIFY(stream.push("qr", 2, {}, {}));
    QCOMPARE(stream.read(out, sizeof out), 2);
    QCOMPARE(QByteArray(out, 2), QByteArray("qr"));
    stream.cancel();
    // After cancel() a push is refused, which is how a maker learns that it should stop.
    QVERIFY(!stream.push("s", 1, {}, {}));
    QCOMPARE(stream.read(out, sizeof out), 0);
}

void TestSpeech::streamedSpeechIsTheWholeSpeech_data()
{
    QTest::addColumn<Voice>("voice");
    // espeak-ng let go of before each: its voices leave a trace on the next
    // utterance (some tens of ms), which a fresh start does not have.
    QTest::addColumn<bool>("reopened");
    QTest::newRow("default") << Voice{} << false;
    QTest::newRow("klatt, slow and low") << Voice{u"en-us+klatt3"_s, 20, 135} << false;
    QTest::newRow("female, fast") << Voice{u"en-us+f2"_s, 75, 300} << false;
    QTest::newRow("default, reopened") << Voice{} << true;
    QTest::newRow("klatt, reopened") << Voice{u"en-us+klatt3"_s, 20, 135} << true;
}

void TestSpeech::streamedSpeechIsTheWholeSpeech()
{
    // Made in pieces or at once, as long, with the same words and mouth
    // shapes at the same moments (espeak-ng varies by a few samples from one
    // synthesis to the next).
    QFETCH(Voice, voice);
    QFETCH(bool, reopened);
    const QString text = u"The time is 15 minutes past 2. Quiet hours begin at ten, and the alarm rings at seven."_s;
    if (reopened)
        m_engine->release();
    const Utterance whole = m_engine->synthesize(text, voice);
    if (reopened)
        m_engine->release();
    SpeechStream stream(1 << 24);
    m_engine->synthesizeInto(stream, text, voice);
    QVERIFY(stream.complete());
    QByteArray pcm(qsizetype(stream.bytesMade()), Qt::Uninitialized);
    QCOMPARE(stream.read(pcm.data(), pcm.size()), pcm.size());
    QList<WordEvent> words;
    QList<MouthEvent> mouth;
    stream.takeEvents(words, mouth);
    const auto near = [](qint64 a, qint64 b) { return std::abs(a - b) <= 5; };
    QVERIFY2(near(pcm.size() / 2 * 1000 / 22050, whole.durationMs), qPrintable(QString::number(pcm.size() / 2 * 1000 / 22050) + u" against "_s + QString::number(whole.durationMs)));
    QCOMPARE(words.size(), whole.words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        QCOMPARE(words[i].start, whole.words[i].start);
        QCOMPARE(words[i].length, whole.words[i].length);
        QVERIFY(near(words[i].audioMs, whole.words[i].audioMs));
    }
    QCOMPARE(mouth.size(), whole.mouth.size());
    for (qsizetype i = 0; i < mouth.size(); ++i) {
        QVERIFY(near(mouth[i].audioMs, whole.mouth[i].audioMs));
        QCOMPARE(mouth[i].shape, whole.mouth[i].shape);
    }
    // Every mouth event is a change of shape (the mouth starts closed), and
    // each comes within the sound, in order.
    QVERIFY(mouth.size() >= 6);
    for (qsizetype i = 0; i < mouth.size(); ++i) {
        QVERIFY(mouth[i].shape != (i == 0 ? MouthShape::Closed : mouth[i - 1].shape));
        QVERIFY(mouth[i].audioMs <= whole.durationMs);
        if (i > 0)
            QVERIFY(mouth[i].audioMs >= mouth[i - 1].audioMs);
    }
}

void TestSpeech::shippedVoicesAreTheirOwn()
{
    // espeak-ng takes an unknown variant ("en+Nosuch") without complaint and
    // speaks the bare language; it finds a variant by its file name, letter
    // case included. Its output varies a little from run to run, so the file
    // is looked for rather than the samples compared.
    QVERIFY(!m_engine->dataDir().isEmpty());
    const QDir variants(m_engine->dataDir() + u"/voices/!v"_s);
    QVERIFY2(variants.exists(), qPrintable(variants.path()));
    QHash<QString, QString> voices;   // name, pitch and rate -> character
    for (const char *file : {"Merlin.acs", "Genie.acs", "Peedy.acs", "Robby.acs"}) {
        const QString name = QString::fromLatin1(file);
        const QString path = findCharacterFile(name, {QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR)});
        QVERIFY2(!path.isEmpty(), file);
        const LoadResult r = loadCharacterFile(path);
        QVERIFY2(r.data, qPrintable(r.error));
        const Voice &voice = r.data->voice;
        if (voice.name.contains(u'+')) {
            const QString variant = voice.name.section(u'+', 1);
            QVERIFY2(QFileInfo(variants.filePath(variant)).isFile(),
                     qPrintable(name + u": espeak-ng has no variant "_s + variant));
        }
        const QString key = u"%1 %2 %3"_s.arg(voice.name).arg(voice.pitch).arg(voice.rate);
        QVERIFY2(!voices.contains(key), qPrintable(name + u" has the voice of "_s + voices.value(key)));
        voices.insert(key, name);
    }
}

// espeak-ng runs "mbrola" from PATH for its MBROLA voices, whatever name
// picks them. A stand-in on PATH records whether it was started.
void TestSpeech::mbrolaVoicesStartNoProgram_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("refused");
    QTest::newRow("file name") << u"mb-en1"_s << true;
    // Upper case and an added variant must not get a name past the check.
    QTest::newRow("file name, other case") << u"MB-EN1+f3"_s << true;
    QTest::newRow("voice name") << u"english-mb-en1"_s << true;
    // Nothing in this name says MBROLA, so looking for "mb" in the name would not be enough.
    QTest::newRow("voice name without mb") << u"en-german-1"_s << true;
    QTest::newRow("plain") << u"en"_s << false;
    QTest::newRow("with variant") << u"en-us+f3"_s << false;
    QTest::newRow("variant by file name") << u"en+robosoft"_s << false;
}

void TestSpeech::mbrolaVoicesStartNoProgram()
{
    QFETCH(QString, voice);
    QFETCH(bool, refused);
    // An empty answer means that the voice is accepted.
    const QString why = m_engine->voiceRefusal(voice);
    QCOMPARE(!why.isEmpty(), refused);
    if (refused)
        QVERIFY2(why.contains(u"MBROLA"_s), qPrintable(why));

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString started = bin.filePath(u"started"_s);
    QFile stub(bin.filePath(u"mbrola"_s));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    // Appends its arguments to the file "started", so the existence of that file proves a start;
    // then it fails.
    stub.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(started) + "'\nexit 1\n");
    // Closed before it can be run: this writes the buffered text out, and Linux refuses to execute
    // a file still open for writing.
    stub.close();
    QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    Voice v;
    v.name = voice;
    const Utterance u = m_engine->synthesize(u"The time is half past 2."_s, v);
    // Restored before the checks, because a failing QVERIFY returns at once and would leave the
    // changed PATH to the rows after it.
    qputenv("PATH", path);
    QVERIFY2(!QFileInfo::exists(started), "espeak-ng started mbrola");
    QVERIFY(u.durationMs > 500);   // spoken all the same, in the default voice
}

void TestSpeech::voicesAreTheOnesNamed_data()
{
    // The second name is one espeak-ng looks up among all its voices (a
    // voice's own name, or nothing it has a file for): the first must sound
    // the same, each in an opening of its own.
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("sameAs");
    QTest::newRow("language and variant") << u"en-us+klatt3"_s << u"English (America)+klatt3"_s;
    QTest::newRow("in capitals") << u"EN-US+klatt3"_s << u"english (america)+klatt3"_s;
    QTest::newRow("path below lang") << u"gmw/en-US+klatt3"_s << u"English (America)+klatt3"_s;
    QTest::newRow("variant in another case is none") << u"en-us+Klatt3"_s << u"English (America)"_s;
    QTest::newRow("another voice, breathing") << u"en-gb-scotland+f2"_s << u"English (Scotland)+f2"_s;
    QTest::newRow("unknown voice is the default") << u"no-such-voice"_s << u"en"_s;
    QTest::newRow("unknown variant is none") << u"en-us+no-such"_s << u"English (America)"_s;
}

void TestSpeech::voicesAreTheOnesNamed()
{
    QFETCH(QString, voice);
    QFETCH(QString, sameAs);
    const QString text = u"The time is 15 minutes past 2."_s;
    const auto fresh = [&](const QString &name) {
        m_engine->release();
        // Some variants breathe: their noise comes from the C library's rand().
        std::srand(1);
        Voice v;
        v.name = name;
        return m_engine->synthesize(text, v).pcm;
    };
    const QByteArray pcm = fresh(voice);
    QVERIFY(pcm.size() > 22050);
    QVERIFY(pcm == fresh(sameAs));
    // Told apart: the default voice, and the language without its variant, sound otherwise.
    if (sameAs != u"en"_s)
        QVERIFY(pcm != fresh(u"en"_s));
    if (voice.contains(u'+') && sameAs.contains(u'+'))
        QVERIFY(pcm != fresh(voice.section(u'+', 0, 0)));
}


namespace {

// The libraries espeak-ng brings into the process, found in its map.
QStringList synthesiserLibrariesMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {u"(no /proc/self/maps)"_s};
    const QString all = QString::fromLatin1(maps.readAll());
    QStringList found;
    for (const QString &name : {u"libespeak-ng"_s, u"libpcaudio"_s, u"libsonic"_s, u"libasound"_s})
        if (all.contains(name))
            found << name;
    return found;
}

} // namespace

void TestSpeech::engineLetsGoAndSpeaksAgain()
{
    const QString text = u"Good evening. The time is 15 minutes past 2."_s;
    const Voice voice{u"en-us+klatt3"_s, 20, 135};
    QVERIFY(m_engine->synthesize(text, voice).pcm.size() > 22050);
    QVERIFY(m_engine->holding());
    QVERIFY(!synthesiserLibrariesMapped().isEmpty());

    // Nothing else holds it here: released, espeak-ng leaves the process.
    m_engine->release();
    QVERIFY(!m_engine->holding());
    QVERIFY2(synthesiserLibrariesMapped().isEmpty(), qPrintable(synthesiserLibrariesMapped().join(u' ')));
    QVERIFY(!dlopen(SpeechEngine::kLibrary, RTLD_NOW | RTLD_NOLOAD));
    // A new engine looks espeak-ng over and lets go until it is first asked to speak.
    {
        SpeechEngine unused;
        QVERIFY(unused.available());
        QCOMPARE(unused.sampleRate(), 22050);
        QVERIFY(!unused.dataDir().isEmpty());
        QVERIFY(!unused.holding());
        QVERIFY(synthesiserLibrariesMapped().isEmpty());
    }

    // A library that is not there: told once, and the words at speech pace.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"speech synthesiser's library cannot be loaded"_s));
    SpeechEngine missing(u"libespeak-ng-missing.so.1"_s);
    QVERIFY(!missing.available());
    const Utterance estimated = missing.synthesize(text, voice);
    QVERIFY(estimated.pcm.isEmpty());
    QCOMPARE(estimated.words.size(), 9);
    QCOMPARE(estimated.durationMs, estimateUtterance(text, SpeechEngine::scaledRate(voice.rate, 100)).durationMs);

    // Opened again for the next utterance (its speech is compared in
    // streamedSpeechIsTheWholeSpeech).
    QVERIFY(m_engine->synthesize(text, voice).pcm.size() > 22050);
    QVERIFY(m_engine->holding());
    // Releasing twice lets go once: the library stays open for the other holder.
    SpeechEngine second;
    second.release();
    second.release();
    QVERIFY(m_engine->synthesize(u"still here"_s, Voice{}).pcm.size() > 0);
}

void TestSpeech::speakingAgainLeavesNothingBehind()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator does not report the C library's heap figures");
#endif
    // An announcement a quarter of an hour: each one, and each opening of
    // espeak-ng after a quiet spell, must leave the heap as it found it.
    // Closed, an opening took the voice list espeak-ng hands out with it
    // (2.6 KB); twenty of those would show.
    const QString text = u"The time is 15 minutes past 2."_s;
    const Voice voice{u"en-us+klatt3"_s, 20, 135};
    const auto inUse = [] { malloc_trim(0); return qint64(mallinfo2().uordblks); };
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_engine->synthesize(text, voice).pcm.size() > 0);
    qint64 before = inUse();
    for (int i = 0; i < 20; ++i)
        QVERIFY(m_engine->synthesize(text, voice).pcm.size() > 0);
    QVERIFY2(inUse() - before < 8192, qPrintable(QString::number(inUse() - before)));

    m_engine->release();
    QVERIFY(m_engine->synthesize(text, voice).pcm.size() > 0);
    m_engine->release();
    before = inUse();
    for (int i = 0; i < 20; ++i) {
        QVERIFY(m_engine->synthesize(text, voice).pcm.size() > 0);
        m_engine->release();
    }
    QVERIFY2(inUse() - before < 20 * 512, qPrintable(QString::number(inUse() - before)));

    // The same for a voice espeak-ng looks up among all it has.
    const Voice byName{u"English (America)+klatt3"_s, 20, 135};
    before = inUse();
    for (int i = 0; i < 20; ++i) {
        QVERIFY(m_engine->synthesize(text, byName).pcm.size() > 0);
        m_engine->release();
    }
    QVERIFY2(inUse() - before < 20 * 512, qPrintable(QString::number(inUse() - before)));
}

void TestSpeech::otherLanguagesKeepTheSynthesiserOpen()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator does not report the C library's heap figures");
#endif
    // A German voice reads the English words of an announcement with
    // espeak-ng's English dictionary, which closing leaves behind (about
    // 180 KiB an opening): once such a voice has spoken, espeak-ng stays open.
    if (!m_engine->voiceFiles().files.contains(u"/de\n"))
        QSKIP("espeak-ng has no German voice here");
    const QString text = u"The time is 15 minutes past 2."_s;
    const auto inUse = [] { malloc_trim(0); return qint64(mallinfo2().uordblks); };
    m_engine->release();
    QVERIFY(!m_engine->holding());
    {
        SpeechEngine german;   // the only holder
        const Voice de{u"de"_s, 50, 160};
        QVERIFY(german.synthesize(text, de).pcm.size() > 0);
        german.release();
        QVERIFY(german.holding());
        const qint64 before = inUse();
        for (int i = 0; i < 10; ++i) {
            QVERIFY(german.synthesize(text, de).pcm.size() > 0);
            german.release();
        }
        QVERIFY2(inUse() - before < 10 * 512, qPrintable(QString::number(inUse() - before)));
    }
    // Closed with its engine; an English voice still lets go.
    QVERIFY2(synthesiserLibrariesMapped().isEmpty(), qPrintable(synthesiserLibrariesMapped().join(u' ')));
    QVERIFY(m_engine->synthesize(text, Voice{u"en-us+klatt3"_s, 20, 135}).pcm.size() > 0);
    m_engine->release();
    QVERIFY(!m_engine->holding());
}

void TestSpeech::serviceLetsGoAfterAQuietSpell()
{
    const auto service = SpeechService::shared();
    QSignalSpy released(service.get(), &SpeechService::released);
    QSignalSpy ready(service.get(), &SpeechService::ready);
    constexpr int quietMs = 300;
    service->setReleaseAfterQuiet(quietMs);

    // About 10 s of speech held 1 s ahead of a listener reading at five times
    // its pace: it is made over some 2 s, far longer than the quiet spell.
    QString text;
    for (int i = 0; i < 6; ++i)
        text += u"The time is half past two. "_s;
    auto stream = std::make_shared<SpeechStream>(22050 * 2);
    service->stream(stream, text, Voice{}, 100);
    QByteArray chunk(22050 * 2 / 10, Qt::Uninitialized);
    QElapsedTimer clock;
    clock.start();
    while (!stream->complete() && clock.elapsed() < 20000) {
        stream->read(chunk.data(), chunk.size());
        QTest::qWait(20);
        QCOMPARE(released.size(), 0);
    }
    QVERIFY(stream->complete());
    QVERIFY2(clock.elapsed() > 3 * quietMs, qPrintable(QString::number(clock.elapsed())));
    // Let go once, after the quiet spell, and not again while all stays quiet.
    QTRY_COMPARE(released.size(), 1);
    QTest::qWait(3 * quietMs);
    QCOMPARE(released.size(), 1);

    // The next utterance is made as before, and let go of in turn.
    service->synthesize(u"The time is half past two."_s, Voice{}, 100);
    QTRY_COMPARE(ready.size(), 1);
    QVERIFY(ready[0][1].value<Utterance>().pcm.size() > 22050);
    QTRY_COMPARE(released.size(), 2);
}

// Needs no display, but still gives the event loop that the waits for the service's signals rely
// on.
QTEST_GUILESS_MAIN(TestSpeech)
#include "tst_speech.moc"
