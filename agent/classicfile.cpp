// Reader of classic version-2 character files. The layout follows the public
// description of the format; docs/character-format.md says what is used.
#include "agent/characterfile.h"

#include "agent/classiccodec.h"
#include "agent/svgcheck.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

namespace horavox::agent {

namespace {

constexpr quint32 kSignature = 0xABCDABC3;
constexpr quint32 kAcfSignature = 0xABCDABC4;
constexpr char kOleSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Bounds on what a file may ask of us, well above the characters people have.
constexpr int kMinFrameSide = 8;
constexpr int kMaxFrameSide = 1024;
constexpr int kMaxImageSide = 2048;
constexpr int kMaxAnimations = 2048;
constexpr int kMaxFramesPerAnimation = 4096;
constexpr qint64 kMaxFrames = 65536;
constexpr int kMaxImages = 16384;
// Sixteen images of 2048x2048 reach this sum exactly. Row padding counts towards it, since
// readImage() adds the padded size.
constexpr qint64 kMaxDecodedPixels = 64ll * 1024 * 1024;
constexpr int kMaxImagesPerFrame = 64;
constexpr int kMaxSounds = 4096;
constexpr int kMaxSoundSeconds = 60;
constexpr int kMaxStates = 256;
constexpr int kMaxStringChars = 4096;
// Locators may point several entries at one block, so what a file can ask for
// is bounded in all, not only by its size.
constexpr qint64 kMaxFrameEntries = 1 << 20;              // images, branches, overlays of all frames
constexpr qint64 kMaxSoundBytes = 64ll * 1024 * 1024;     // decoded PCM of all sounds
constexpr qint64 kMaxDrawnFrameAreas = 16;                // a frame's images, in frame areas
constexpr int kMaxNameLength = 64;
constexpr int kMaxDescriptionLength = 512;
constexpr int kSoundRate = 22050;     // the speech sample rate of the runtime

// Thrown from any depth of the reader and turned into an error text by parseClassicCharacter().
// The offset is kept apart from the message because readCharacterInfo() compares it to see which
// reading of the block got furthest.
struct Invalid
{
    QString message;
    qint64 at = 0;   // the byte it names
};

// A bounded view of the file: reads past its end fail with the byte offset.
class Cursor
{
public:
    // Positions are absolute offsets in the file, also for a cursor that covers one block. The
    // file is held by pointer and must outlive the cursor; a copied cursor moves on its own, which
    // readCharacterInfo() uses to try a block several times.
    Cursor(const QByteArray &file, qint64 begin, qint64 end, QString where)
        : m_file(&file), m_pos(begin), m_end(end), m_where(std::move(where)) {}

    qint64 pos() const { return m_pos; }
    qint64 end() const { return m_end; }
    const QString &where() const { return m_where; }
    void setWhere(QString where) { m_where = std::move(where); }

    [[noreturn]] void fail(const QString &why, qint64 at = -1) const
    {
        // Without an offset the error names the current position. Callers that have already read
        // the bad field pass the place where it began.
        const qint64 where = at < 0 ? m_pos : at;
        throw Invalid{QStringLiteral("file: %1: %2 (at byte %3)").arg(m_where, why).arg(where), where};
    }

    void need(qint64 bytes, const char *what) const
    {
        // Compared with the bytes left rather than by adding to m_pos, so a huge size from the
        // file cannot overflow the sum.
        if (bytes < 0 || bytes > m_end - m_pos)
            fail(QStringLiteral("%1 (%2 bytes) runs past the end of its block")
                     .arg(QLatin1String(what)).arg(bytes));
    }

    QByteArrayView bytes(qint64 n, const char *what)
    {
        need(n, what);
        // The view points into the file's own bytes; nothing is copied, so it lasts only as long
        // as the file's array stays unchanged.
        const QByteArrayView v(m_file->constData() + m_pos, n);
        m_pos += n;
        return v;
    }
    void skip(qint64 n, const char *what) { bytes(n, what); }

    quint32 unsignedLE(int n, const char *what)
    {
        const QByteArrayView v = bytes(n, what);
        // The last byte is taken first, as the low byte comes first in the file: 34 12 gives
        // 0x1234. With a 32-bit result, n may be at most 4.
        quint32 value = 0;
        for (int i = n - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(v[i]);
        return value;
    }
    quint8 u8(const char *what) { return quint8(unsignedLE(1, what)); }
    quint16 u16(const char *what) { return quint16(unsignedLE(2, what)); }
    // The same 16 bits read as signed, so 0xffff becomes -1. Image positions and the exit frame
    // need this.
    qint16 s16(const char *what) { return qint16(u16(what)); }
    quint32 u32(const char *what) { return unsignedLE(4, what); }

    // A count of characters, the UTF-16 characters and (when there are any)
    // their terminating 0.
    QString string(const char *what)
    {
        const qint64 at = m_pos;
        const quint32 count = u32(what);
        // An empty string is its count alone, four bytes with no terminator. Skipping a terminator
        // here would shift every field that follows.
        if (count == 0)
            return {};
        if (count > quint32(kMaxStringChars))
            fail(QStringLiteral("%1 of %2 characters is longer than %3")
                     .arg(QLatin1String(what)).arg(count).arg(kMaxStringChars), at);
        // The terminator is taken along with the text but not kept: a count of 3 uses 4 + 8 = 12
        // bytes in all.
        const QByteArrayView v = bytes((qint64(count) + 1) * 2, what);
        QString s(qsizetype(count), Qt::Uninitialized);
        for (quint32 i = 0; i < count; ++i)
            s[i] = QChar(quint16(quint8(v[2 * i]) | (quint8(v[2 * i + 1]) << 8)));
        return s;
    }

    // An offset and a size that must lie inside the file.
    Cursor locator(const char *what, const QString &where)
    {
        const qint64 at = m_pos;
        const quint32 offset = u32(what);
        const quint32 size = u32(what);
        // Added in 64 bits, because two 32-bit values from the file could wrap around to a small
        // sum and pass the test.
        if (qint64(offset) + size > m_file->size())
            fail(QStringLiteral("%1 points at bytes %2..%3, past the end of the %4-byte file")
                     .arg(QLatin1String(what)).arg(offset).arg(qint64(offset) + size).arg(m_file->size()),
                 at);
        // The new cursor is held to its own block, while this one has moved just the eight bytes
        // of the locator. A list can therefore be walked on while its entries are read elsewhere
        // in the file.
        return Cursor(*m_file, offset, qint64(offset) + size, where);
    }

    // A list count no larger than max.
    int count(int bytes, int max, const char *what)
    {
        const qint64 at = m_pos;
        const quint32 n = unsignedLE(bytes, what);
        // Compared as unsigned: a count such as 0xffffffff would become -1 as an int and slip
        // under the limit. After this test the conversion to int keeps the value.
        if (n > quint32(max))
            fail(QStringLiteral("%1 %2 is more than %3").arg(QLatin1String(what)).arg(n).arg(max), at);
        return int(n);
    }

private:
    const QByteArray *m_file;
    qint64 m_pos;
    qint64 m_end;
    QString m_where;
};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + shownInError(text) + QLatin1Char('"');
}

// Text for the runtime: one line, no control characters, not too long.
QString cleaned(QString text, int maxLength)
{
    // Halves of surrogate pairs become spaces too, so cutting the text at a fixed length cannot
    // split a character. The last trim removes a space the cut may have left at the end.
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate())
            c = QLatin1Char(' ');
    text = text.simplified();
    if (text.size() > maxLength)
        text.truncate(maxLength);
    return text.trimmed();
}

// Lower case, letters and digits only: "Idling Level 1" -> "idlinglevel1".
QString stateKey(const QString &name)
{
    // Names that differ only in case, spaces or punctuation get one key, and read() then gathers
    // their animations in one list.
    QString key;
    for (QChar c : name)
        if (c.isLetterOrNumber())
            key += c.toLower();
    return key;
}

// One guess at which optional parts the character info holds. readCharacterRest() follows it
// without questioning it.
struct Flags
{
    bool voice = false;
    bool balloon = false;
};

// The fields stay 0 when their part is absent, so mappedVoice() looks at present and extra before
// it trusts the numbers. Language and gender are there only with extra.
struct VoiceInfo
{
    bool present = false;
    quint32 speed = 0;
    quint16 pitch = 0;
    bool extra = false;
    quint16 language = 0;
    quint16 gender = 0;
};

// What the character info block gives to the later steps. The localized cursor is stored unread,
// and readNames() works on a copy of it.
struct CharacterInfo
{
    int width = 0, height = 0;
    int transparent = 0;
    VoiceInfo voice;
    QList<QRgb> palette;
    QList<std::pair<QString, QStringList>> states;
    Cursor localized;
};

// English is 0x09 in the low ten bits of a language id.
bool isEnglish(quint16 language)
{
    // The bits above tell the regional forms apart, so 0x0409 and 0x0809 both count as English
    // here.
    return (language & 0x3ff) == 0x09;
}

// Builds one character from a file whose signature has already been checked. Each part is found by
// a locator, and numbers in one part refer to entries of another, so the parts must be read in the
// order of what they need. Any Invalid thrown on the way abandons the whole character.
class ClassicReader
{
public:
    ClassicReader(const QByteArray &file, const ParseOptions &options) : m_file(file), m_options(options) {}

    CharacterData read()
    {
        Cursor header(m_file, 0, m_file.size(), QStringLiteral("header"));
        header.u32("signature");
        // The locators stand in a fixed order in the header, but are followed in another: images
        // need the palette and transparent index from the character info, and animations are
        // checked against the finished image and sound lists.
        Cursor infoBlock = header.locator("character info locator", QStringLiteral("character info"));
        Cursor animationList = header.locator("animation list locator", QStringLiteral("animation list"));
        Cursor imageList = header.locator("image list locator", QStringLiteral("image list"));
        Cursor audioList = header.locator("audio list locator", QStringLiteral("audio list"));

        CharacterData c;
        c.format = CharacterData::Format::Classic;
        const CharacterInfo info = readCharacterInfo(infoBlock);
        c.frameSize = QSize(info.width, info.height);
        readNames(info.localized, c);
        c.voice = mappedVoice(info.voice);
        // Asked before the images are decoded, so an unwanted voice ends the load early. An empty
        // answer means the voice is accepted.
        if (m_options.voiceRefusal)
            if (const QString why = m_options.voiceRefusal(c.voice.name); !why.isEmpty())
                throw Invalid{QStringLiteral("file: voice: %1").arg(why)};
        readImages(imageList, info, c);
        readSounds(audioList, c);
        readAnimations(animationList, c);
        // Must follow readAnimations(), as the names are looked up there. Names without an
        // animation are dropped, the others take the animation's own spelling, and a state left
        // with none still gets an empty list.
        for (const auto &[state, names] : info.states) {
            QStringList &list = c.states[stateKey(state)];
            for (const QString &name : names)
                if (c.animation(name) && !list.contains(name, Qt::CaseInsensitive))
                    list << c.animation(name)->name;
        }
        return c;
    }

private:
    CharacterInfo readCharacterInfo(Cursor &in)
    {
        in.u16("minor version");
        in.u16("major version");
        Cursor localized = in.locator("localized info locator", QStringLiteral("localized info"));
        in.skip(16, "character GUID");
        const int width = in.u16("width");
        const int height = in.u16("height");
        // Width and height have both been read by now, so the error points four bytes back to the
        // first of the two.
        if (width < kMinFrameSide || width > kMaxFrameSide || height < kMinFrameSide || height > kMaxFrameSide)
            in.fail(QStringLiteral("frame size %1x%2 is out of range %3..%4")
                        .arg(width).arg(height).arg(kMinFrameSide).arg(kMaxFrameSide), in.pos() - 4);
        const int transparent = in.u8("transparent colour index");
        const quint32 flags = in.u32("flags");
        in.u16("animation set major version");
        in.u16("animation set minor version");

        // The descriptions disagree on what the voice flag means; the block's
        // size settles it: the reading that uses the block up exactly wins.
        const bool bit4 = flags & (1u << 4), bit8 = flags & (1u << 8), bit9 = flags & (1u << 9);
        // Equal guesses are tried once. With bits 4 and 9 set and bit 8 clear, the last two repeat
        // the first two, leaving two readings. There are never fewer than two, since voice is
        // tried both ways. The order matters: the first exact fit is returned.
        QList<Flags> readings;
        for (const Flags f : {Flags{bit4, bit9}, Flags{!bit4, bit9}, Flags{bit4, !bit8}, Flags{!bit4, !bit8}})
            if (std::none_of(readings.begin(), readings.end(),
                             [&](const Flags &g) { return g.voice == f.voice && g.balloon == f.balloon; }))
                readings << f;
        std::optional<CharacterInfo> loose;
        std::optional<Invalid> firstError;
        for (const Flags &f : readings) {
            // Each reading starts from a copy, so a failed one does not move the starting point of
            // the next.
            Cursor rest = in;
            try {
                CharacterInfo info{width, height, transparent, {}, {}, {}, localized};
                readCharacterRest(rest, f, info);
                if (rest.pos() == rest.end())
                    return info;
                // The first reading that parses but leaves bytes over is kept in reserve, and a
                // later one may still fit exactly.
                if (!loose)
                    loose = std::move(info);
            } catch (const Invalid &e) {
                // The reading that got furthest is most likely the right one.
                if (!firstError || e.at > firstError->at)
                    firstError = e;
            }
        }
        if (loose)
            return *loose;
        // Reached only when every reading threw. The list of readings is never empty, so an error
        // has been stored by then.
        throw *firstError;
    }

    void readCharacterRest(Cursor &in, Flags flags, CharacterInfo &info)
    {
        // From here on fields follow each other without offsets, so a wrong guess shifts
        // everything after it. That shift is what makes a wrong reading fail or end away from the
        // block's end, which readCharacterInfo() tests.
        if (flags.voice) {
            VoiceInfo &v = info.voice;
            v.present = true;
            in.skip(32, "voice engine and mode GUIDs");
            v.speed = in.u32("voice speed");
            v.pitch = in.u16("voice pitch");
            v.extra = in.u8("voice extra data flag") != 0;
            // Two of these fields are strings of varying length, so those not used must still be
            // read as strings to find where the next one starts.
            if (v.extra) {
                v.language = in.u16("voice language");
                in.string("voice dialect");
                v.gender = in.u16("voice gender");
                in.u16("voice age");
                in.string("voice style");
            }
        }
        if (flags.balloon) {
            in.skip(2 + 3 * 4, "balloon lines and colours");
            in.string("balloon font name");
            in.skip(4 + 4 + 1 + 1, "balloon font");
        }
        const int colours = in.count(4, 256, "palette colour count");
        const QByteArrayView table = in.bytes(qint64(colours) * 4, "palette");
        // Always 256 entries, however few the file has: a pixel is one byte and may name any of
        // them. Those the file leaves out are black.
        info.palette.resize(256, qRgb(0, 0, 0));
        for (int i = 0; i < colours; ++i) {
            // RGBQUAD as Windows lays it out: blue, green, red, reserved.
            const auto at = [&](int k) { return static_cast<quint8>(table[4 * i + k]); };
            info.palette[i] = qRgb(at(2), at(1), at(0));
        }
        // Done after the colours are filled in, or the file's own colour would replace it. The
        // index was read from one byte, so it lies within the 256 entries.
        info.palette[info.transparent] = qRgba(0, 0, 0, 0);
        // Each icon is its size followed by that many bytes. They are passed over only to reach
        // the states behind them.
        if (in.u8("tray icon flag") != 0) {
            for (const char *what : {"monochrome tray icon", "colour tray icon"}) {
                const quint32 size = in.u32(what);
                in.skip(size, what);
            }
        }
        const int states = in.count(2, kMaxStates, "state count");
        for (int i = 0; i < states; ++i) {
            const QString name = in.string("state name");
            const int n = in.count(2, kMaxAnimations, "state animation count");
            QStringList names;
            for (int j = 0; j < n; ++j)
                names << in.string("state animation name");
            info.states.append({name, names});
        }
    }

    void readNames(Cursor in, CharacterData &c)
    {
        const int n = in.count(2, 1024, "localized info count");
        // The first English entry wins, and without one the first entry of the list does. Each
        // entry is read in full even after a choice, as the next begins where its strings end.
        std::optional<std::pair<QString, QString>> first, english;
        for (int i = 0; i < n; ++i) {
            const quint16 language = in.u16("language id");
            QString name = in.string("character name");
            QString description = in.string("character description");
            in.string("character extra data");
            if (!first)
                first = {name, description};
            if (!english && isEnglish(language))
                english = {name, description};
        }
        const auto &chosen = english ? english : first;
        if (chosen) {
            c.name = cleaned(chosen->first, kMaxNameLength);
            c.description = cleaned(chosen->second, kMaxDescriptionLength);
        }
        // Tested after cleaning, so a chosen name made only of spaces or control characters counts
        // as missing, as does an empty list.
        if (c.name.isEmpty())
            in.fail(QStringLiteral("the character has no name"));
    }

    // Gender, pitch and speed onto an espeak-ng voice: see the format document.
    static Voice mappedVoice(const VoiceInfo &v)
    {
        Voice voice;
        // Gender and language are considered only with the extra data; without it the voice is
        // plain en-us and the pitch is measured against the base of 120.
        const bool female = v.extra && v.gender == 1;
        const bool male = v.extra && v.gender == 2;
        const bool british = v.extra && v.language == 0x0809;
        voice.name = QLatin1String(british ? "en" : "en-us");
        if (female)
            voice.name += QLatin1String("+f3");
        else if (male)
            voice.name += QLatin1String("+m3");
        // A speed outside 50..500 is ignored and leaves the default rate, while one inside is
        // fitted to 80..450: 60 becomes 80.
        if (v.present && v.speed >= 50 && v.speed <= 500)
            voice.rate = std::clamp(int(v.speed), 80, 450);
        if (v.present && v.pitch >= 40 && v.pitch <= 500) {
            // The base pitch lands on 50 and others in proportion: 180 gives 75 with the base of
            // 120 but 45 with that of 200. High values stop at 99.
            const double base = female ? 200.0 : 120.0;
            voice.pitch = std::clamp(int(std::lround(50.0 * v.pitch / base)), 0, 99);
        }
        return voice;
    }

    void readImages(Cursor &in, const CharacterInfo &info, CharacterData &c) const
    {
        const int n = in.count(4, kMaxImages, "image count");
        c.images.reserve(n);
        // Shared by the calls of readImage(), which add to it, so the limit holds for all images
        // together.
        qint64 pixels = 0;
        for (int i = 0; i < n; ++i) {
            checkCancel();
            in.setWhere(QStringLiteral("image list"));
            Cursor block = in.locator("image locator", QStringLiteral("images[%1]").arg(i));
            in.u32("image checksum");
            // Exactly one image is added for each entry, since frames name images by their place
            // in this list.
            c.images.append(readImage(block, info, pixels));
        }
    }

    static QImage readImage(Cursor &in, const CharacterInfo &info, qint64 &pixels)
    {
        in.u8("image unknown byte");
        const int width = in.u16("image width");
        const int height = in.u16("image height");
        if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
            in.fail(QStringLiteral("image size %1x%2 is out of range 1..%3")
                        .arg(width).arg(height).arg(kMaxImageSide), in.pos() - 4);
        // Rows are padded to four bytes, the bottom row first.
        const qint64 stride = (qint64(width) + 3) & ~qint64(3);
        // For example, 5 pixels take 8 bytes in a row, so an image 5 wide and 3 high needs 24.
        const qint64 size = stride * height;
        // Counted before anything is decoded, so an image over the limit is refused before its
        // buffer is made.
        pixels += size;
        if (pixels > kMaxDecodedPixels)
            in.fail(QStringLiteral("images hold more than %1 pixels in all").arg(kMaxDecodedPixels));
        const bool compressed = in.u8("image compression flag") != 0;
        // The data begins after its four-byte size, which the next line reads. The decoder's error
        // offsets count from the start of the data, so adding them to this gives a place in the
        // file.
        const qint64 dataAt = in.pos() + 4;
        const QByteArrayView data = in.bytes(in.u32("image data size"), "image data");
        QByteArray bits;
        if (compressed) {
            // The rest of a stream that ends early is filled with the transparent index. As the
            // bottom row is stored first, it is the upper part of the picture that stays clear.
            Decompressed d = decompressClassic(data, size, char(info.transparent));
            if (!d.data)
                in.fail(d.error, dataAt + d.errorAt);
            bits = std::move(*d.data);
        } else {
            if (data.size() < size)
                in.fail(QStringLiteral("image data of %1 bytes is less than the %2 of a %3x%4 image")
                            .arg(data.size()).arg(size).arg(width).arg(height), dataAt);
            // Bytes beyond the image's size are ignored; only too few are an error.
            bits = data.first(size).toByteArray();
        }
        // Region data: the same outline as the transparent colour gives; skipped.
        const quint32 packed = in.u32("region compressed size");
        const quint32 plain = in.u32("region size");
        // A compressed size of 0 means the region is stored plain, with the second size. Nothing
        // follows it in this block, so skipping serves to check that it fits.
        in.skip(packed ? packed : plain, "region data");

        QImage image(width, height, QImage::Format_Indexed8);
        if (image.isNull())
            in.fail(QStringLiteral("no memory for a %1x%2 image").arg(width).arg(height));
        image.setColorTable(info.palette);
        for (int y = 0; y < height; ++y)
            std::copy_n(bits.constData() + stride * (height - 1 - y), width, image.scanLine(y));
        return image;
    }

    void readSounds(Cursor &in, CharacterData &c)
    {
        const int n = in.count(4, kMaxSounds, "sound count");
        c.sounds.reserve(n);
        qint64 soundBytes = 0;
        for (int i = 0; i < n; ++i) {
            in.setWhere(QStringLiteral("audio list"));
            Cursor block = in.locator("sound locator", QStringLiteral("sounds[%1]").arg(i));
            in.u32("sound checksum");
            // A sound that cannot be used is added as an empty array, not left out, so the sound
            // indexes in the frames still match.
            c.sounds.append(wavToPcm(block.bytes(block.end() - block.pos(), "sound")));
            soundBytes += c.sounds.back().size();
            // Measured on the decoded data, which can be much larger than the stored: one 8-bit
            // mono byte at 4000 samples a second becomes about 11 bytes. At two bytes a sample the
            // limit is 1521 seconds.
            if (soundBytes > kMaxSoundBytes)
                block.fail(QStringLiteral("sounds last more than %1 seconds in all")
                               .arg(kMaxSoundBytes / 2 / kSoundRate), block.end());
        }
    }

    // A RIFF WAVE of plain PCM, 8 or 16 bits, mono or stereo, resampled to the
    // speech rate. Anything else (compressed codecs) stays silent.
    static QByteArray wavToPcm(QByteArrayView wav)
    {
        // Does no bounds check of its own. The calls below stay within a chunk header or a format
        // chunk whose size was tested first.
        auto le = [&](qsizetype at, int n) {
            quint32 v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = (v << 8) | static_cast<quint8>(wav[at + i]);
            return v;
        };
        if (wav.size() < 12 || wav.first(4) != "RIFF" || wav.sliced(8, 4) != "WAVE")
            return {};
        int channels = 0, rate = 0, bits = 0;
        QByteArrayView data;
        for (qsizetype at = 12; at + 8 <= wav.size();) {
            const QByteArrayView id = wav.sliced(at, 4);
            const qint64 size = le(at + 4, 4);
            const qint64 body = at + 8;
            // One chunk that claims more than what is left makes the whole sound silent, even if
            // its data came earlier.
            if (size > wav.size() - body)
                return {};
            if (id == "fmt " && size >= 16) {
                if (le(body, 2) != 1)
                    return {};   // not plain PCM
                channels = int(le(body + 2, 2));
                rate = int(le(body + 4, 4));
                bits = int(le(body + 14, 2));
            } else if (id == "data") {
                data = wav.sliced(body, size);
            }
            // RIFF chunks start at even offsets, so a body of odd size has a padding byte that its
            // size leaves out: 5 bytes of body move on by 6.
            at = body + size + (size & 1);
        }
        // A missing format chunk leaves zeros here and is turned away as well. The lower bound on
        // rate also keeps the divisions below from dividing by 0.
        if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 4000 || rate > 96000)
            return {};
        const int frameBytes = channels * bits / 8;
        // The whole-number division drops an incomplete last frame, and sounds are cut after 60
        // seconds.
        const qint64 frames = std::min<qint64>(data.size() / frameBytes, qint64(rate) * kMaxSoundSeconds);
        auto sample = [&](qint64 f) {
            double sum = 0;
            for (int ch = 0; ch < channels; ++ch) {
                const qsizetype at = qsizetype(f * frameBytes + ch * bits / 8);
                // 8-bit samples are unsigned around 128 and are scaled to the 16-bit range: 0
                // gives -32768 and 255 gives 32512. 16-bit samples are already signed. Stereo is
                // averaged into one channel.
                sum += bits == 8 ? (static_cast<quint8>(data[at]) - 128) * 256.0
                                 : double(qint16(quint16(static_cast<quint8>(data[at])
                                                         | static_cast<quint8>(data[at + 1]) << 8)));
            }
            return sum / channels;
        };
        // With no frames this is 0 and the loop does not run, so frames - 1 is never used as an
        // index of -1.
        const qint64 outFrames = frames * kSoundRate / rate;
        QByteArray pcm(outFrames * 2, Qt::Uninitialized);
        for (qint64 i = 0; i < outFrames; ++i) {
            // Each output sample lies between two input frames and is mixed by distance. At 11025
            // samples a second, output 3 falls at 1.5, halfway between frames 1 and 2. Past the
            // last frame that frame is used for both.
            const double pos = double(i) * rate / kSoundRate;
            const qint64 a = std::min<qint64>(qint64(pos), frames - 1);
            const qint64 b = std::min<qint64>(a + 1, frames - 1);
            const double v = sample(a) + (sample(b) - sample(a)) * (pos - double(a));
            const auto s = qint16(std::clamp(std::lround(v), -32768l, 32767l));
            pcm[2 * i] = char(s & 0xff);
            pcm[2 * i + 1] = char((s >> 8) & 0xff);
        }
        return pcm;
    }

    void readAnimations(Cursor &in, CharacterData &c)
    {
        const int n = in.count(4, kMaxAnimations, "animation count");
        // Runs on through all animations, so the frame limit holds for the whole file.
        qint64 frames = 0;
        QSet<QString> seen;
        for (int i = 0; i < n; ++i) {
            checkCancel();
            in.setWhere(QStringLiteral("animation list"));
            const QString name = in.string("animation name");
            Cursor block = in.locator("animation locator", QStringLiteral("animations[%1] %2").arg(i).arg(quoted(name)));
            // Read in full before the name is judged, so an error in an animation that would be
            // dropped still refuses the file.
            Animation a = readAnimation(block, c, frames);
            // The name in the list counts; the one inside the block is read by readAnimation() and
            // ignored.
            a.name = cleaned(name, 256);
            // A name given twice, or none: the first one counts, the rest cannot be asked for.
            if (a.name.isEmpty() || seen.contains(a.name.toLower()))
                continue;
            // Kept in lower case, so names that differ only in case count as the same.
            seen.insert(a.name.toLower());
            c.animations.append(std::move(a));
        }
        // Return animations that do not exist are no transition at all.
        for (Animation &a : c.animations)
            if (a.transition == Animation::Transition::ReturnAnimation && !c.animation(a.returnAnimation))
                a.returnAnimation.clear();
    }

    Animation readAnimation(Cursor &in, const CharacterData &c, qint64 &total)
    {
        Animation a;
        in.string("animation name");
        const int transition = in.u8("transition type");
        a.transition = transition == 0   ? Animation::Transition::ReturnAnimation
                       : transition == 1 ? Animation::Transition::ExitBranches
                                         : Animation::Transition::None;
        a.returnAnimation = in.string("return animation");
        const int n = in.count(2, kMaxFramesPerAnimation, "frame count");
        total += n;
        if (total > kMaxFrames)
            in.fail(QStringLiteral("more than %1 frames in all").arg(kMaxFrames));
        // The label is changed for each frame below, so the animation's own is saved to build the
        // frame labels and the later error from it.
        const QString where = in.where();
        a.frames.reserve(n);
        QList<qint64> frameAt;
        for (int i = 0; i < n; ++i) {
            in.setWhere(QStringLiteral("%1 frames[%2]").arg(where).arg(i));
            frameAt << in.pos();
            a.frames.append(readFrame(in, c));
            const Frame &f = a.frames.back();
            // A member, not a local, so it adds up across animations. Several locators may name
            // the same block, and its frames are then counted each time.
            m_frameEntries += f.images.size() + f.branches.size() + f.mouths.size();
            if (m_frameEntries > kMaxFrameEntries)
                in.fail(QStringLiteral("frames hold more than %1 images, branches and overlays in all")
                            .arg(kMaxFrameEntries), frameAt.back());
            checkDrawingCost(in, f, c, frameAt.back());
        }
        // Frame indexes can only be checked once the count is known.
        for (int i = 0; i < n; ++i) {
            Frame &f = a.frames[i];
            // With 3 frames the valid targets are 0 to 2. An exit frame of -1 means none and
            // passes. The error is built by hand because the cursor is still labelled with the
            // last frame read.
            if (f.exitFrame >= n || std::any_of(f.branches.begin(), f.branches.end(),
                                                [&](const Branch &b) { return b.frame >= n; }))
                throw Invalid{QStringLiteral("file: %1 frames[%2]: branches to a frame past the last (%3) "
                                             "(at byte %4)")
                                  .arg(where).arg(i).arg(n - 1).arg(frameAt[i]),
                              frameAt[i]};
            a.branching = a.branching || f.exitFrame >= 0 || !f.branches.isEmpty();
        }
        if (n == 0)
            in.fail(QStringLiteral("animation has no frames"));
        return a;
    }

    // What one frame draws is bounded, as for our own format: each picture is
    // composed of its images every time it is drawn anew.
    static void checkDrawingCost(const Cursor &in, const Frame &f, const CharacterData &c, qint64 at)
    {
        // Uses the indexes without a test, so it must run after readFrame() has checked them
        // against the image list.
        const auto area = [&](int image) { return qint64(c.images[image].width()) * c.images[image].height(); };
        qint64 drawn = 0;
        for (const FrameImage &fi : f.images)
            drawn += area(fi.image);
        // Only the largest mouth image is added, not the sum of all of them.
        qint64 mouth = 0;
        for (const MouthOverlay &m : f.mouths)
            mouth = std::max(mouth, area(m.image));
        // For a 128x128 frame this is 262144 pixels: sixteen images of the frame's size, or a
        // single one of 512x512.
        const qint64 budget = kMaxDrawnFrameAreas * c.frameSize.width() * c.frameSize.height();
        if (drawn + mouth > budget)
            in.fail(QStringLiteral("draws %1 pixels of images, more than %2 times its %3x%4 frame")
                        .arg(drawn + mouth).arg(kMaxDrawnFrameAreas).arg(c.frameSize.width())
                        .arg(c.frameSize.height()), at);
    }

    static Frame readFrame(Cursor &in, const CharacterData &c)
    {
        // The fields have no offsets of their own, so each must be read in this order, also those
        // whose values are not used.
        Frame f;
        const int images = in.count(2, kMaxImagesPerFrame, "frame image count");
        for (int j = 0; j < images; ++j) {
            const qint64 at = in.pos();
            FrameImage fi;
            const quint32 index = in.u32("frame image index");
            // Compared before the conversion to int, so an index too large for an int is refused
            // rather than turned negative.
            if (index >= quint32(c.images.size()))
                in.fail(QStringLiteral("image %1 does not exist (%2 images)").arg(index).arg(c.images.size()), at);
            fi.image = int(index);
            fi.x = in.s16("frame image x");
            fi.y = in.s16("frame image y");
            f.images.append(fi);
        }
        const qint64 soundAt = in.pos();
        const quint16 sound = in.u16("sound index");
        // 0xffff stands for no sound and leaves soundIndex at its default.
        if (sound != 0xffff) {
            if (sound >= c.sounds.size())
                in.fail(QStringLiteral("sound %1 does not exist (%2 sounds)").arg(sound).arg(c.sounds.size()), soundAt);
            f.soundIndex = sound;
        }
        // Stored in hundredths of a second: 12 becomes 120 ms. The largest value, 655350, still
        // fits an int.
        f.durationMs = in.u16("frame duration") * 10;
        // -1 is no exit branch; -2 turns up in last frames, meaning unknown: none either.
        f.exitFrame = std::max<int>(-1, in.s16("exit frame"));
        const int branches = in.count(1, 255, "branch count");
        for (int j = 0; j < branches; ++j) {
            Branch b;
            b.frame = in.u16("branch frame");
            // Each chance is capped on its own, so 250 counts as 100.
            b.percent = std::min<int>(in.u16("branch probability"), 100);
            f.branches.append(b);
        }
        const int overlays = in.count(1, 255, "mouth overlay count");
        for (int j = 0; j < overlays; ++j) {
            const qint64 at = in.pos();
            const int type = in.u8("mouth overlay type");
            MouthOverlay m;
            m.replaceTop = in.u8("mouth overlay replace flag") != 0;
            const quint16 image = in.u16("mouth overlay image");
            in.u8("mouth overlay unknown byte");
            const bool region = in.u8("mouth overlay region flag") != 0;
            m.x = in.s16("mouth overlay x");
            m.y = in.s16("mouth overlay y");
            in.u16("mouth overlay width");
            in.u16("mouth overlay height");
            // The region's size field is present only when the flag is set; reading it regardless
            // would eat into the next overlay.
            if (region)
                in.skip(in.u32("mouth overlay region size"), "mouth overlay region");
            if (image >= c.images.size())
                in.fail(QStringLiteral("mouth image %1 does not exist (%2 images)").arg(image).arg(c.images.size()), at);
            m.image = image;
            // The overlay has been read to its end by now, so the next one starts at the right
            // byte. Its image was checked as well: an unknown type does not excuse a bad index.
            if (type > int(ClassicMouth::Narrow))
                continue;   // a type we do not know: never shown
            m.shape = ClassicMouth(type);
            f.mouths.append(m);
        }
        return f;
    }

    // Set from another thread: give up between images and animations.
    void checkCancel() const
    {
        // Without a cancel flag in the options the load runs through. A cancelled one ends like
        // any other error, with its message in the result.
        if (m_options.cancel && m_options.cancel->load())
            throw Invalid{QStringLiteral("file: loading was cancelled")};
    }

    // Both are references, so the file and the options must outlive the reader.
    // parseClassicCharacter() uses the reader within a single expression.
    const QByteArray &m_file;
    const ParseOptions &m_options;
    qint64 m_frameEntries = 0;
};

} // namespace

FileKind fileKind(QByteArrayView head)
{
    // The length is given because the array also holds the string's closing 0, which is not part
    // of the signature.
    if (head.size() >= 8 && head.first(8) == QByteArrayView(kOleSignature, 8))
        return FileKind::ClassicV15;
    if (head.size() >= 4) {
        // Put together byte by byte, so the result does not depend on the machine's byte order.
        // Without the casts to quint8, bytes from 0x80 up could be negative as char and spoil the
        // higher bits.
        const quint32 sig = quint32(quint8(head[0])) | quint32(quint8(head[1])) << 8
                            | quint32(quint8(head[2])) << 16 | quint32(quint8(head[3])) << 24;
        if (sig == kSignature)
            return FileKind::Classic;
        if (sig == kAcfSignature)
            return FileKind::ClassicAcf;
    }
    // Whatever matches no signature ends here, including data of fewer than four bytes.
    return FileKind::Horavox;
}

QList<const Animation *> CharacterData::stateAnimations(const QString &state) const
{
    QList<const Animation *> list;
    // The state is looked up just as given, without stateKey(). States of a classic file are
    // stored under keys such as "idlinglevel1", so "Idling Level 1" finds nothing. An unknown
    // state gives an empty list.
    for (const QString &name : states.value(state))
        if (const Animation *a = animation(name))
            list << a;
    return list;
}

LoadResult parseClassicCharacter(const QByteArray &bytes, const ParseOptions &options)
{
    if (bytes.size() > kMaxClassicFileBytes)
        return {std::nullopt, QStringLiteral("file: %1 bytes is larger than the limit of %2")
                                  .arg(bytes.size()).arg(kMaxClassicFileBytes)};
    // Only the last case goes on to the reader, which is why read() can pass over the signature
    // without comparing it.
    switch (fileKind(bytes)) {
    case FileKind::ClassicV15:
        return {std::nullopt, QStringLiteral("file: a classic character file of version 1.5 (an OLE "
                                             "compound file); only version 2 files can be loaded")};
    case FileKind::ClassicAcf:
        return {std::nullopt, QStringLiteral("file: a classic web character (.acf) with separate "
                                             "animation files; only whole .acs files can be loaded")};
    case FileKind::Horavox:
        return {std::nullopt, QStringLiteral("file: not a classic character file (signature)")};
    case FileKind::Classic:
        break;
    }
    // The character is handed over whole or not at all: when Invalid is thrown, what was built so
    // far is discarded and only the message returned.
    try {
        return {ClassicReader(bytes, options).read(), QString()};
    } catch (const Invalid &e) {
        return {std::nullopt, e.message};
    }
}

} // namespace horavox::agent
