// Classic version-2 character files: the decompressor on hand-made bit
// streams and the document's example, the reader on files of our own encoder,
// and what it refuses.
#include "agent/characterfile.h"
#include "agent/classiccodec.h"
#include "agent/framerenderer.h"
#include "classicwriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace horavox::agent;
using namespace Qt::StringLiterals;
namespace classic = horavox::classic;

namespace {

// A bit stream written as the format reads it: each byte's lowest bit first,
// each value's lowest bit first. Starts with the block's 0x00 byte.
class Bits
{
public:
    // Appends one bit and returns the builder so that calls can be chained. The first bit goes to
    // bit 0 of its byte and the eighth to bit 7.
    Bits &bit(bool b)
    {
        // m_used is 0 both at the start and after a full byte. In either case a fresh zero byte is
        // needed before back() may be touched, so a 0 bit only has to move the counter on.
        if (m_used == 0)
            m_bytes.append('\0');
        if (b)
            m_bytes.back() = char(m_bytes.back() | (1 << m_used));
        m_used = (m_used + 1) % 8;
        return *this;
    }
    // Writes the low n bits of v, lowest first: value(1, 2) gives the bits 1, 0. With n = 0
    // nothing is written, which copy() relies on for a length without extra bits.
    Bits &value(quint32 v, int n)
    {
        for (int i = 0; i < n; ++i)
            bit((v >> i) & 1u);
        return *this;
    }
    // A literal is a 0 bit and then the eight bits of the byte, nine bits in all, so later
    // sequences seldom start on a byte boundary.
    Bits &literal(quint8 byte) { return bit(false).value(byte, 8); }
    // A copy: offsetClass 0..3 (6, 9, 12, 20 bits), the raw offset value, then
    // lengthOnes 1-bits, a 0, and lengthOnes bits of lengthValue.
    Bits &copy(int offsetClass, quint32 raw, int lengthOnes, quint32 lengthValue)
    {
        // Widths of the raw offset by class. The smallest distance of each class follows on from
        // the largest of the one before: raw 0 stands for 1, 65, 577 and 4673.
        static constexpr int widths[4] = {6, 9, 12, 20};
        bit(true);
        for (int i = 0; i < offsetClass; ++i)
            bit(true);
        // The class is given by the number of 1 bits after the leading one, closed by a 0. Class 3
        // has no closing 0, since three further ones are already the maximum.
        if (offsetClass < 3)
            bit(false);
        value(raw, widths[offsetClass]);
        // The bytes copied are 2, plus 2^lengthOnes - 1, plus lengthValue; class 3 copies one
        // more. With lengthOnes = 3 and lengthValue = 5 that is 2 + 7 + 5 = 14.
        for (int i = 0; i < lengthOnes; ++i)
            bit(true);
        bit(false);
        return value(lengthValue, lengthOnes);
    }
    // The end marker has the prefix of a 20-bit copy with all offset bits set and no length after
    // it: 24 one-bits in a row.
    Bits &end() { return bit(true).value(7, 3).value(0xFFFFF, 20); }
    // Puts the leading 0x00 in front and six 0xFF bytes behind. The trailer is there even when
    // end() was not called, and its ones can be read as an end marker, so tests of unfinished
    // streams chop it off.
    QByteArray bytes() const { return QByteArray(1, '\0') + m_bytes + QByteArray(6, '\xff'); }

private:
    QByteArray m_bytes;
    // Bits already taken in the last byte of m_bytes, 0..7; 0 means that the next bit opens a new
    // byte.
    int m_used = 0;
};

// The spaces only group the digits for reading and are removed before decoding.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Test bytes whose position can be told from their value. i * 7 repeats after 256 bytes, and i /
// 256 shifts each further block by one: byte 0 is 0 and byte 256 is 1. A copy taken 256 bytes off
// therefore gives different data.
QByteArray counting(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i * 7 + i / 256));
    return b;
}

// Encodes the bytes without any copies and leaves the stream open, so the caller can add the copy
// under test and then end().
Bits literals(const QByteArray &bytes)
{
    Bits b;
    for (char c : bytes)
        b.literal(quint8(c));
    return b;
}

// Encodes a new tiny character for each call. The edit runs before writing and may change both the
// character's data and the writer's options, so one test's changes do not reach another.
QByteArray tinyFile(const std::function<void(classic::Converted &)> &edit = {})
{
    classic::Converted t = classic::tinyCharacter();
    if (edit)
        edit(t);
    return classic::write(t.data, t.options);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestClassicFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decompressesTheDocumentsExample();
    void decompressesEachKindOfSequence_data();
    void decompressesEachKindOfSequence();
    void refusesBrokenStreams_data();
    void refusesBrokenStreams();
    void compressorRoundTrips();
    void readsEverythingTheEncoderWrote();
    void imagesAreBottomUpWithPaddedRowsAndTransparency();
    void voiceAndBalloonFlagsEitherReading_data();
    void voiceAndBalloonFlagsEitherReading();
    void voiceMapsOntoEspeak_data();
    void voiceMapsOntoEspeak();
    void firstBytesChooseTheFormat();
    void refusesWhatIsWrongNamingWhere_data();
    void refusesWhatIsWrongNamingWhere();
    void everyTruncationIsRefused();
    void largeClassicFilesLoadFromDisk();
    void ourCharacterSurvivesTheRoundTrip();
};

// The first bytes can be followed by hand. After the 0x00, the bits of 40 00 04 10 give literal
// 20, literal 00, then a copy with a 6-bit raw offset of 0 and no length ones: two bytes from
// distance 1. That makes 20 00 00 00, the start of the expected data.
void TestClassicFile::decompressesTheDocumentsExample()
{
    // The region data example of the format's description, byte for byte.
    const QByteArray block = hex("00 40 00 04 10 D0 90 80 42 ED 98 01 B7 FF FF FF FF FF FF");
    const QByteArray expected = hex("20 00 00 00 01 00 00 00 00 00 00 00 A8 00 00 00"
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    const Decompressed d = decompressClassic(block, 32);
    QVERIFY2(d.data, qPrintable(d.error));
    // Compared as spaced hex so that a failure shows readable bytes.
    QCOMPARE(d.data->toHex(' '), expected.toHex(' '));
}

// Each row writes its stream by hand and works out the expected bytes separately, so our own
// compressor plays no part. The offset rows use the smallest or largest raw value, or one near it,
// to pin down the base of each class.
void TestClassicFile::decompressesEachKindOfSequence_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("literals") << Bits().literal(0x01).literal(0xFE).end().bytes() << hex("01 FE");
    // Raw offset 0 is distance 1, so the copy of 2 + 3 + 1 = 6 bytes reads bytes it has just
    // written. Copying must go byte by byte from front to back; a block copy would read data not
    // yet there.
    QTest::newRow("6-bit offset, overlapping run")
        << Bits().literal(0xAA).copy(0, 0, 2, 1).end().bytes() << QByteArray(1 + 2 + 3 + 1, '\xaa');
    // Raw 63 is distance 64, which reaches back exactly to the first byte.
    QTest::newRow("6-bit offset, farthest")
        << literals(counting(64)).copy(0, 63, 0, 0).end().bytes() << counting(64) + counting(2);
    const QByteArray b70 = counting(70);
    // Raw 0 is distance 65, so after 70 bytes the copy starts at 70 - 65 = 5.
    QTest::newRow("9-bit offset")
        << literals(b70).copy(1, 0, 0, 0).end().bytes() << b70 + b70.mid(5, 2);
    const QByteArray b600 = counting(600);
    // Raw 3 is distance 577 + 3 = 580, so the copy starts at 600 - 580 = 20. One length bit with
    // value 0 makes it 2 + 1 = 3 bytes long.
    QTest::newRow("12-bit offset")
        << literals(b600).copy(2, 3, 1, 0).end().bytes() << b600 + b600.mid(20, 3);
    // 4700 bytes are needed because the shortest 20-bit distance is 4673; the copy then starts at
    // 4700 - 4673 = 27.
    const QByteArray b4700 = counting(4700);
    // 20 bits: the copy starts at 3 bytes, not 2.
    QTest::newRow("20-bit offset")
        << literals(b4700).copy(3, 0, 0, 0).end().bytes() << b4700 + b4700.mid(27, 3);
    QTest::newRow("length: 3 ones and 3 bits")
        << Bits().literal(7).copy(0, 0, 3, 5).end().bytes() << QByteArray(1 + 2 + 7 + 5, '\7');
    // Eleven ones is the largest length prefix allowed. With all eleven value bits set the copy is
    // 2 + 2047 + 2047 = 4096 bytes, after the one literal.
    QTest::newRow("length: 11 ones, longest")
        << Bits().literal(9).copy(0, 0, 11, 2047).end().bytes() << QByteArray(1 + 2 + 2047 + 2047, '\x09');
    QTest::newRow("nothing") << Bits().end().bytes() << QByteArray();
}

void TestClassicFile::decompressesEachKindOfSequence()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, expected);
    const Decompressed d = decompressClassic(block, expected.size());
    QVERIFY2(d.data, qPrintable(d.error));
    QCOMPARE(*d.data, expected);
}

// Each stream breaks one rule. The size column is the output size asked for, and is chosen so that
// the intended fault is the one met.
void TestClassicFile::refusesBrokenStreams_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error");   // empty: decodes, the rest filled
    QTest::newRow("empty block") << QByteArray() << 4 << u"empty"_s;
    // chopped(6) takes off the trailer of bytes(), so the data really runs out after the literal.
    QTest::newRow("no end marker") << Bits().literal(1).bytes().chopped(6) << 4 << u"ends before its end marker"_s;
    QTest::newRow("end marker cut") << Bits().literal(1).bytes().chopped(6) + '\xff' << 4
                                    << u"ends before its end marker"_s;
    QTest::newRow("literal past the size") << Bits().literal(1).literal(2).literal(3).end().bytes() << 2
                                           << u"more than 2 bytes"_s;
    // The copy is 2 + 7 = 9 bytes long and only 4 of the 5 bytes are left. It has to be refused,
    // not cut to fit.
    QTest::newRow("copy past the size") << Bits().literal(1).copy(0, 0, 3, 0).end().bytes() << 5
                                        << u"more than 5 bytes"_s;
    // Raw 1 is distance 2, but only one byte has been written so far.
    QTest::newRow("copy from before the start") << Bits().literal(1).copy(0, 1, 0, 0).end().bytes() << 8
                                                << u"before the start"_s;
    QTest::newRow("copy with nothing before") << Bits().copy(0, 0, 0, 0).end().bytes() << 8
                                              << u"before the start"_s;
    {
        // Built bit by bit because copy() would close the ones with a 0 and a value. The size of
        // 8000 leaves room for a long copy, so the error must come from the length prefix and not
        // from the output size.
        Bits b;
        b.literal(1).bit(true).bit(false).value(0, 6);
        for (int i = 0; i < 12; ++i)
            b.bit(true);
        QTest::newRow("twelve length bits") << b.end().bytes() << 8000 << u"more than 11 bits"_s;
    }
    QTest::newRow("short: rest filled") << Bits().literal(1).end().bytes() << 3 << QString();
}

void TestClassicFile::refusesBrokenStreams()
{
    QFETCH(QByteArray, block);
    QFETCH(int, size);
    QFETCH(QString, error);
    // The fill byte is neither zero nor a byte of the test data, so filled places can be told from
    // decoded ones.
    const Decompressed d = decompressClassic(block, size, '\x5a');
    if (error.isEmpty()) {
        QVERIFY2(d.data, qPrintable(d.error));
        QCOMPARE(*d.data, hex("01 5a 5a"));
        return;
    }
    QVERIFY(!d.data);
    QVERIFY2(d.error.contains(error), qPrintable(d.error));
    // The error position may equal the block's size, which is where a stream that ran out stops.
    QVERIFY(d.errorAt >= 0 && d.errorAt <= block.size());
}

void TestClassicFile::compressorRoundTrips()
{
    // Our encoder against the decoder: runs, near and far repeats, noise.
    QRandomGenerator rng(16);
    QByteArray data;
    for (int i = 0; i < 3000; ++i)
        data.append(char(rng.bounded(256)));
    // Longer than two copies can cover, so the run has to be split into at least three.
    data += QByteArray(9000, '\3');
    // Takes 2900 bytes of the noise and 2100 of the run. The noise lies 12000 - 100 = 11900 bytes
    // back, beyond the 4672 that 12 bits can reach.
    data += data.mid(100, 5000);      // 12- and 20-bit offsets
    data += data.mid(data.size() - 70, 60);
    const QByteArray packed = classic::compress(data);
    // Noise alone would grow, at nine bits a byte, so this holds only if the run and the repeats
    // were found.
    QVERIFY(packed.size() < data.size());
    const Decompressed d = decompressClassic(packed, data.size());
    QVERIFY2(d.data, qPrintable(d.error));
    QVERIFY(*d.data == data);
}

void TestClassicFile::readsEverythingTheEncoderWrote()
{
    // The same in-memory character is both the encoder's input and the expected result, so the
    // values are compared with it field by field.
    const classic::Converted tiny = classic::tinyCharacter();
    const LoadResult r = parseCharacter(classic::write(tiny.data, tiny.options));
    QVERIFY2(r.data, qPrintable(r.error));
    const CharacterData &c = *r.data;
    QCOMPARE(c.format, CharacterData::Format::Classic);
    // English before the first entry (German here).
    QCOMPARE(c.name, u"Tiny"_s);
    QCOMPARE(c.description, u"A small test character."_s);
    QCOMPARE(c.frameSize, QSize(32, 32));
    QCOMPARE(c.images.size(), 5);
    QCOMPARE(c.animations.size(), 7);
    QCOMPARE(c.sounds.size(), 1);
    QCOMPARE(c.sounds[0], tiny.data.sounds[0]);   // WAV of the speech rate: the same samples

    for (const Animation &want : tiny.data.animations) {
        const Animation *got = c.animation(want.name);
        // Must come before got is used: a failed check leaves the test here instead of following a
        // null pointer.
        QVERIFY2(got, qPrintable(want.name));
        // Looking up an animation ignores case, as the "speak" lookup at the end shows, so the
        // exact spelling is checked separately.
        QCOMPARE(got->name, want.name);
        QCOMPARE(got->transition, want.transition);
        QCOMPARE(got->returnAnimation.toLower(), want.returnAnimation.toLower());
        // The sizes are compared before the loops, here and for the lists below, because the loops
        // index both sides with one counter.
        QCOMPARE(got->frames.size(), want.frames.size());
        for (qsizetype i = 0; i < want.frames.size(); ++i) {
            const Frame &g = got->frames[i], &w = want.frames[i];
            QCOMPARE(g.durationMs, w.durationMs);
            QCOMPARE(g.soundIndex, w.soundIndex);
            QCOMPARE(g.exitFrame, w.exitFrame);
            QCOMPARE(g.images.size(), w.images.size());
            for (qsizetype j = 0; j < w.images.size(); ++j) {
                QCOMPARE(g.images[j].image, w.images[j].image);
                QCOMPARE(QPoint(g.images[j].x, g.images[j].y), QPoint(w.images[j].x, w.images[j].y));
            }
            QCOMPARE(g.branches.size(), w.branches.size());
            for (qsizetype j = 0; j < w.branches.size(); ++j)
                QCOMPARE(std::pair(g.branches[j].frame, g.branches[j].percent),
                         std::pair(w.branches[j].frame, w.branches[j].percent));
            QCOMPARE(g.mouths.size(), w.mouths.size());
            for (qsizetype j = 0; j < w.mouths.size(); ++j) {
                QCOMPARE(g.mouths[j].shape, w.mouths[j].shape);
                QCOMPARE(g.mouths[j].replaceTop, w.mouths[j].replaceTop);
                QCOMPARE(g.mouths[j].image, w.mouths[j].image);
                QCOMPARE(QPoint(g.mouths[j].x, g.mouths[j].y), QPoint(w.mouths[j].x, w.mouths[j].y));
            }
        }
        // Only these three of the tiny character's animations are expected to be marked as
        // branching.
        QCOMPARE(got->branching, want.name == u"Speak" || want.name == u"Idle1_1" || want.name == u"MoveLeft");
    }
    // States by their plain key; names the file lists that do not exist are dropped.
    QCOMPARE(c.states.value(u"showing"_s), QStringList{u"Show"_s});
    QCOMPARE(c.states.value(u"movingleft"_s), QStringList{u"MoveLeft"_s});
    QCOMPARE(c.states.value(u"idlinglevel1"_s), QStringList{u"Idle1_1"_s});
    QCOMPARE(c.stateAnimations(u"speaking"_s), QList<const Animation *>{c.animation(u"speak"_s)});
}

void TestClassicFile::imagesAreBottomUpWithPaddedRowsAndTransparency()
{
    const classic::Converted tiny = classic::tinyCharacter();
    // Both ways of storing images must give the same pixels, so everything below runs once for
    // each.
    for (const bool compressed : {true, false}) {
        classic::WriteOptions o = tiny.options;
        o.compressImages = compressed;
        const LoadResult r = parseCharacter(classic::write(tiny.data, o));
        QVERIFY2(r.data, qPrintable(r.error));
        for (qsizetype i = 0; i < tiny.data.images.size(); ++i) {
            const QImage &got = r.data->images[i], &want = tiny.data.images[i];
            QCOMPARE(got.format(), QImage::Format_Indexed8);
            QCOMPARE(got.size(), want.size());
            // Only width() bytes of a row are compared. QImage pads its rows to four bytes, and
            // the padding is not part of the picture.
            for (int y = 0; y < want.height(); ++y)
                QVERIFY(std::equal(want.constScanLine(y), want.constScanLine(y) + want.width(), got.constScanLine(y)));
        }
        const QImage &head = r.data->images[1];   // 13 wide: rows padded to 16
        QCOMPARE(head.pixelIndex(0, 0), 4);        // the corner mark, at the top
        QCOMPARE(head.pixelColor(0, 0), QColor(250, 250, 250));
        // Palette entries are blue, green, red on disk.
        QCOMPARE(head.pixelColor(6, 5), QColor(40, 200, 40));
        // Transparency is carried by the colour table: entry 3 has alpha 0 while the pixels keep
        // their index.
        QCOMPARE(qAlpha(head.color(3)), 0);        // the transparent index
        QCOMPARE(head.pixelIndex(1, 10), 3);
    }
}

void TestClassicFile::voiceAndBalloonFlagsEitherReading_data()
{
    QTest::addColumn<bool>("bitMeansDisabled");
    QTest::addColumn<bool>("voice");
    QTest::addColumn<bool>("balloon");
    for (bool disabled : {true, false})
        for (bool voice : {true, false})
            for (bool balloon : {true, false})
                QTest::addRow("bit 4 means %s, voice %d, balloon %d", disabled ? "off" : "on", voice, balloon)
                    << disabled << voice << balloon;
}

// The expected values depend on the voice column alone. The reader is not told which meaning the
// writer gave the bit, so it has to get the same result under both.
void TestClassicFile::voiceAndBalloonFlagsEitherReading()
{
    QFETCH(bool, bitMeansDisabled);
    QFETCH(bool, voice);
    QFETCH(bool, balloon);
    const LoadResult r = parseCharacter(tinyFile([&](classic::Converted &t) {
        t.options.voiceBitMeansDisabled = bitMeansDisabled;
        t.options.voice = voice;
        t.options.balloon = balloon;
    }));
    QVERIFY2(r.data, qPrintable(r.error));
    // The tiny character's voice is female at 150 words a minute.
    QCOMPARE(r.data->voice.name, voice ? u"en-us+f3"_s : u"en-us"_s);
    // Without a voice the defaults apply: the plain en-us voice at 175 words a minute.
    QCOMPARE(r.data->voice.rate, voice ? 150 : 175);
    QCOMPARE(r.data->states.size(), 7);
}

// Gender 1 adds +f3, 2 adds +m3 and 0 adds nothing. The expected pitches fit 50 * pitch / 200 for
// the female rows and 50 * pitch / 120 for the others: 300 gives 75, 60 gives 25, and 500 would
// give 125 but is held at 99.
void TestClassicFile::voiceMapsOntoEspeak_data()
{
    QTest::addColumn<int>("gender");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("espeakPitch");
    QTest::newRow("male, US") << 2 << 0x0409 << 160 << 120 << u"en-us+m3"_s << 160 << 50;
    QTest::newRow("female, British") << 1 << 0x0809 << 200 << 300 << u"en+f3"_s << 200 << 75;
    // A speed somewhat too low is raised to the lowest rate, 80, in contrast to the next row.
    QTest::newRow("neutral, low") << 0 << 0x0409 << 60 << 60 << u"en-us"_s << 80 << 25;
    // Values far outside the range are not clamped but replaced by the defaults: 9000 gives 175,
    // not 450. The language is neither of the two English ones and falls back to en-us.
    QTest::newRow("out of range kept at default") << 2 << 0x0407 << 9000 << 7 << u"en-us+m3"_s << 175 << 50;
    QTest::newRow("fast and high, clamped") << 1 << 0x0409 << 500 << 500 << u"en-us+f3"_s << 450 << 99;
}

void TestClassicFile::voiceMapsOntoEspeak()
{
    QFETCH(int, gender);
    QFETCH(int, language);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    const LoadResult r = parseCharacter(tinyFile([&](classic::Converted &t) {
        t.options.gender = quint16(gender);
        t.options.voiceLanguage = quint16(language);
        t.options.speed = quint32(speed);
        t.options.pitch = quint16(pitch);
    }));
    QVERIFY2(r.data, qPrintable(r.error));
    // QTEST compares with the column named in its second argument, which is why the three expected
    // values are not fetched above.
    QTEST(r.data->voice.name, "name");
    QTEST(r.data->voice.rate, "rate");
    QTEST(r.data->voice.pitch, "espeakPitch");
}

void TestClassicFile::firstBytesChooseTheFormat()
{
    // Eight bytes are enough to decide, so a caller need not read the whole file first.
    QCOMPARE(fileKind(tinyFile().first(8)), FileKind::Classic);
    QCOMPARE(fileKind("{\"format\""), FileKind::Horavox);
    // Empty input counts as our own format, not as a classic file.
    QCOMPARE(fileKind(QByteArray()), FileKind::Horavox);
    // The signature of an OLE compound file, filled up to 512 bytes. Such files are recognised
    // only to give an error that names the version.
    const QByteArray ole = hex("D0 CF 11 E0 A1 B1 1A E1") + QByteArray(504, '\0');
    LoadResult r = parseCharacter(ole);
    QVERIFY(!r.data);
    QVERIFY2(r.error.contains(u"version 1.5"_s), qPrintable(r.error));
    r = parseCharacter(hex("C4 AB CD AB") + QByteArray(40, '\0'));
    QVERIFY(!r.data);
    QVERIFY2(r.error.contains(u".acf"_s), qPrintable(r.error));
    // Our own format is untouched by the classic path.
    r = parseCharacter("{}");
    QVERIFY(!r.data);
    QVERIFY(!r.error.contains(u"classic"_s));
}

void TestClassicFile::refusesWhatIsWrongNamingWhere_data()
{
    using Edit = std::function<void(classic::Converted &)>;
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("error");
    // The return type is spelled out because the lambda must hand back a reference; a deduced type
    // would be a copy, and the edits would never reach the file.
    auto greet = [](classic::Converted &t) -> Animation & { return t.data.animations[6]; };
    QTest::newRow("missing image") << Edit([=](auto &t) { greet(t).frames[1].images[0].image = 99; })
                                   << u"animations[6] \"Greet\" frames[1]: image 99 does not exist (5 images)"_s;
    // The five images have indices 0 to 4, so 5 is the first that does not exist.
    QTest::newRow("missing mouth image") << Edit([](auto &t) { t.data.animations[3].frames[0].mouths[1].image = 5; })
                                         << u"mouth image 5 does not exist"_s;
    QTest::newRow("missing sound") << Edit([=](auto &t) { greet(t).frames[0].soundIndex = 1; })
                                   << u"sound 1 does not exist (1 sounds)"_s;
    // "Greet" has frames 0 and 1, so 2 is just one past the end.
    QTest::newRow("branch past the end") << Edit([=](auto &t) { greet(t).frames[0].branches = {{2, 50}}; })
                                         << u"frames[0]: branches to a frame past the last (1)"_s;
    QTest::newRow("exit past the end") << Edit([=](auto &t) { greet(t).frames[1].exitFrame = 7; })
                                       << u"frames[1]: branches to a frame past the last"_s;
    QTest::newRow("no frames") << Edit([=](auto &t) { greet(t).frames.clear(); }) << u"animation has no frames"_s;
    QTest::newRow("frame too small") << Edit([](auto &t) { t.data.frameSize = QSize(4, 32); })
                                     << u"frame size 4x32 is out of range 8..1024"_s;
    QTest::newRow("frame too large") << Edit([](auto &t) { t.data.frameSize = QSize(32, 5000); })
                                     << u"frame size 32x5000"_s;
    QTest::newRow("no name") << Edit([](auto &t) { t.options.names = {{0x0409, QString(), u"x"_s}}; })
                             << u"has no name"_s;
    QTest::newRow("image too large") << Edit([](auto &t) {
        QImage big(2049, 1, QImage::Format_Indexed8);
        big.setColorTable(t.data.images[0].colorTable());
        big.fill(0);
        t.data.images.append(big);
    }) << u"images[5]: image size 2049x1 is out of range 1..2048"_s;
    // The limit is 16 * 32 * 32 = 16384 pixels. Eighteen images of 900 pixels make 16200 and would
    // still pass; the nineteenth brings the sum to 17100.
    QTest::newRow("frame draws too much") << Edit([=](auto &t) {
        greet(t).frames[0].images = QList<FrameImage>(18, FrameImage{0, 0, 0});   // 30x30 of a 32x32 frame
        greet(t).frames[0].images.append(FrameImage{0, 1, 1});
    }) << u"frames[0]: draws 17100 pixels of images, more than 16 times its 32x32 frame"_s;
    // Sixteen animations of 4096 frames are exactly 65536, so together with the tiny character's
    // own frames the added ones go over the total.
    QTest::newRow("too many frames in all") << Edit([](auto &t) {
        Animation a = t.data.animations[0];
        a.frames = QList<Frame>(4096, a.frames[0]);
        for (int i = 0; i < 17; ++i) {
            a.name = u"Many%1"_s.arg(i);
            t.data.animations.append(a);
        }
    }) << u"more than 65536 frames in all"_s;
    // One image has 4194304 pixels, and sixteen of them are exactly the limit. The five small
    // images come first, so the sixteenth large one, at index 5 + 15 = 20, is the one that goes
    // over.
    QTest::newRow("too many pixels in all") << Edit([](auto &t) {
        QImage big(2048, 2048, QImage::Format_Indexed8);
        big.setColorTable(t.data.images[0].colorTable());
        big.fill(3);
        t.data.images.append(QList<QImage>(17, big));
    }) << u"images[20]: images hold more than 67108864 pixels in all"_s;
    QTest::newRow("too many colours") << Edit([](auto &t) { t.options.palette.resize(257); })
                                      << u"palette colour count 257 is more than 256"_s;
}

void TestClassicFile::refusesWhatIsWrongNamingWhere()
{
    using Edit = std::function<void(classic::Converted &)>;
    QFETCH(Edit, edit);
    QFETCH(QString, error);
    const LoadResult r = parseCharacter(tinyFile(edit));
    QVERIFY(!r.data);
    // An error has to begin with the source and give the place, not only the reason, so that a
    // user can find the fault in the file.
    QVERIFY2(r.error.startsWith(u"file: "_s) && r.error.contains(error), qPrintable(r.error));
    QVERIFY2(r.error.contains(u"(at byte "_s), qPrintable(r.error));
}

void TestClassicFile::everyTruncationIsRefused()
{
    const QByteArray file = tinyFile();
    // Stops one short of the full size, since the complete file is valid. n = 0 covers the empty
    // file.
    for (qsizetype n = 0; n < file.size(); ++n) {
        const LoadResult r = parseCharacter(file.first(n));
        QVERIFY2(!r.data, qPrintable(QString::number(n)));
        QVERIFY(!r.error.isEmpty());
    }
    // Locators past the end of the file, and an image's compressed data broken.
    QByteArray bad = file;
    // Byte 7 is the highest byte of the little-endian offset in the locator at byte 4. With 0x7f
    // there the offset is about two billion, far past the end, yet still positive as a signed
    // number.
    bad[7] = '\x7f';
    LoadResult r = parseCharacter(bad);
    QVERIFY(!r.data);
    QVERIFY2(r.error.contains(u"header: character info locator points at bytes"_s)
                 && r.error.contains(u"past the end"_s) && r.error.contains(u"(at byte 4)"_s),
             qPrintable(r.error));
    // A compressed image whose stream is cut: the error names the image and the byte.
    bad = tinyFile([](classic::Converted &t) { t.options.compressImages = true; });
    const QByteArray marker = QByteArray::fromHex("FFFFFFFF");
    const qsizetype end = bad.indexOf(marker);   // the first image's end marker
    // indexOf() gives -1 when nothing is found, and the loop below would then write in the wrong
    // place.
    QVERIFY(end > 0);
    // Clears the match and the three bytes before it. The 24 one-bits of the marker need not start
    // on a byte boundary, so they can begin ahead of the first whole 0xFF byte.
    for (qsizetype i = end - 3; i < end + 4; ++i)
        bad[i] = '\0';
    r = parseCharacter(bad);
    QVERIFY(!r.data);
    QVERIFY2(r.error.contains(u"images[0]: compressed data"_s) && r.error.contains(u"(at byte "_s),
             qPrintable(r.error));
}

void TestClassicFile::largeClassicFilesLoadFromDisk()
{
    // Larger than our own format's limit, which a classic file may be.
    const QByteArray file = tinyFile([](classic::Converted &t) {
        // The added images are one flat colour each and would shrink to very little if compressed.
        // Stored plainly they take 2 * 1500 * 1500 = 4500000 bytes, more than the limit of
        // 4194304.
        t.options.compressImages = false;
        for (int i = 0; i < 2; ++i) {
            QImage big(1500, 1500, QImage::Format_Indexed8);
            big.setColorTable(t.data.images[0].colorTable());
            big.fill(uint(i));
            t.data.images.append(big);
        }
    });
    QVERIFY(file.size() > kMaxCharacterFileBytes);
    QTemporaryDir dir;
    QFile out(dir.filePath(u"Big.acs"_s));
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    // Closing writes out what is still buffered; the loader opens the file anew by its name.
    out.close();
    const LoadResult r = loadCharacterFile(out.fileName());
    QVERIFY2(r.data, qPrintable(r.error));
    QCOMPARE(r.data->images.size(), 7);
    // Our own format keeps its smaller limit.
    QFile json(dir.filePath(u"Json.acs"_s));
    QVERIFY(json.open(QIODevice::WriteOnly));
    // Named .acs like the classic file but filled with spaces, so the content and not the
    // extension decides which limit applies.
    json.write(QByteArray(kMaxCharacterFileBytes + 10, ' '));
    json.close();
    const LoadResult j = loadCharacterFile(json.fileName());
    QVERIFY(!j.data);
    QVERIFY2(j.error.contains(u"larger than the limit of 4194304"_s), qPrintable(j.error));
}

void TestClassicFile::ourCharacterSurvivesTheRoundTrip()
{
    const LoadResult merlin = loadCharacterFile(QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR "/Merlin.acs"));
    QVERIFY2(merlin.data, qPrintable(merlin.error));
    CharacterData ours = *merlin.data;
    // A few animations keep the test quick: the rest pose, the speaking loop, a gesture with a sound.
    QList<Animation> keep;
    for (const Animation &a : ours.animations)
        if (a.name == u"RestPose" || a.name == u"Speak" || a.name == u"Greet")
            keep << a;
    // Reduced before the conversion, so that ours and the classic copy hold the same animations.
    ours.animations = keep;
    const classic::Converted converted = classic::fromOurs(ours);
    const LoadResult r = parseCharacter(classic::write(converted.data, converted.options));
    QVERIFY2(r.data, qPrintable(r.error));
    const CharacterData &c = *r.data;
    QCOMPARE(c.name, ours.name);
    QCOMPARE(c.frameSize, ours.frameSize);
    // The conversion keeps only the gender of the voice: any +f variant comes back as +f3 and
    // anything else as +m3.
    QCOMPARE(c.voice.name, ours.voice.name.contains(u"+f") ? u"en-us+f3"_s : u"en-us+m3"_s);
    // The pitch is converted to the classic scale and back in whole numbers, so it may be off by
    // one.
    QVERIFY(qAbs(c.voice.pitch - ours.voice.pitch) <= 1);
    // Each frame of ours and its classic copy look alike: same outline, near colours.
    FrameRenderer ourRenderer(ours), classicRenderer(c);
    // Draws both frames at their own size and compares them pixel by pixel. A failed check leaves
    // only this lambda; the test is marked as failed and the loops below go on to the next frame.
    auto compare = [&](const Frame &a, const Frame &b, const QString &mouthA, const QString &mouthB) {
        const QImage x = ourRenderer.draw(a, mouthA, 1.0), y = classicRenderer.draw(b, mouthB, 1.0);
        qint64 outline = 0, colour = 0, opaque = 0;
        for (int yy = 0; yy < x.height(); ++yy)
            for (int xx = 0; xx < x.width(); ++xx) {
                const QColor p = x.pixelColor(xx, yy), q = y.pixelColor(xx, yy);
                // A classic pixel is either transparent or solid, so our soft edges must fall to
                // one side. Pixels solid in only one picture count towards the outline, and
                // colours are compared only where both are solid.
                if ((p.alpha() >= 128) != (q.alpha() >= 128)) {
                    ++outline;
                } else if (p.alpha() >= 128) {
                    ++opaque;
                    colour += qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue());
                }
            }
        // The outline may differ by at most 1 pixel for each 100 solid ones.
        QVERIFY2(outline * 100 <= opaque, qPrintable(u"outline differs at %1 of %2 pixels"_s.arg(outline).arg(opaque)));
        // The sum over red, green and blue may average 30 a pixel, about 10 for each channel,
        // which leaves room for a palette of at most 256 colours.
        QVERIFY2(colour <= opaque * 30, qPrintable(u"colours differ by %1 a pixel"_s.arg(double(colour) / opaque)));
    };
    for (const Animation &a : std::as_const(ours.animations)) {
        const Animation *b = c.animation(a.name);
        QVERIFY(b);
        // The classic copy may have extra frames, but they must come after ours, because the
        // frames are paired by index.
        QVERIFY(b->frames.size() >= a.frames.size());
        for (qsizetype i = 0; i < a.frames.size(); ++i) {
            // Our closed mouth is compared with the classic frame drawn without naming a mouth
            // shape.
            compare(a.frames[i], b->frames[i], u"closed"_s, QString());
            if (FrameRenderer::usesMouth(a.frames[i]))
                for (const QString &shape : {u"open"_s, u"wide"_s, u"round"_s})
                    compare(a.frames[i], b->frames[i], shape, shape);
        }
    }
    // The speaking loop: branches back, exits to the rest pose at the end.
    const Animation *speak = c.animation(u"Speak"_s);
    QCOMPARE(speak->transition, Animation::Transition::ExitBranches);
    // The frame before the last leads back to frame 0, which makes the loop. The last frame lies
    // outside it and is reached through exitFrame, as the next check shows.
    QCOMPARE(speak->frames[speak->frames.size() - 2].branches.front().frame, 0);
    QCOMPARE(speak->frames.front().exitFrame, int(speak->frames.size()) - 1);
    QVERIFY(!speak->frames.front().mouths.isEmpty());
    QCOMPARE(c.states.value(u"speaking"_s), QStringList{u"Speak"_s});
}

QTEST_MAIN(TestClassicFile)
#include "tst_classicfile.moc"
