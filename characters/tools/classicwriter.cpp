/*
 * Turns character data into the bytes of the classic binary character format, and builds data to
 * feed it. write() lays the blocks down one after another in an Out and goes back to fill in their
 * places once these are known. fromOurs() runs a Converter, which draws the frames of one of our
 * characters, collects the cropped pictures without duplicates and settles the palette only after
 * the last drawing, since colour indexes depend on it. tinyCharacter() assembles a small character
 * by hand, with branches, mouths and a zero-length frame. Both return data together with its
 * WriteOptions, and the pair belongs together in write(): image bytes are indexes into the palette
 * held by the options.
 */
#include "classicwriter.h"

#include "agent/acting.h"
#include "agent/framerenderer.h"
#include "agent/soundoutput.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace horavox::classic {

using agent::Animation;
using agent::CharacterData;
using agent::ClassicMouth;
using agent::Frame;

namespace {

// Bits fill each byte from its lowest bit up, and multi-bit values go out lowest bit first, so a
// value may straddle bytes without any alignment.
class BitWriter
{
public:
    void bit(bool b)
    {
        // A new byte is opened only when a bit needs it, so a stream that ends on a byte boundary
        // carries no spare byte.
        if (m_used == 0)
            m_out.append('\0');
        if (b)
            m_out.back() = char(m_out.back() | (1 << m_used));
        m_used = (m_used + 1) & 7;
    }
    // With n = 0 nothing is written, which writeMatch() relies on for its shortest lengths.
    void bits(quint32 value, int n)
    {
        for (int i = 0; i < n; ++i)
            bit((value >> i) & 1u);
    }
    // Pads the last byte with ones. The stream before it ends in the all-ones end marker, so the
    // padding merely continues that run.
    QByteArray finish()
    {
        while (m_used != 0)
            bit(true);
        return m_out;
    }

private:
    QByteArray m_out;
    int m_used = 0;
};

// The longest extra length a copy may carry: 4094. It is the top of the range with eleven leading
// ones, whose values run from 2047 to 2047 + 2047, so the length prefix never grows to twelve.
constexpr int kMaxExtra = (1 << 12) - 2;

// Writes one copy: a distance class, the distance within it, then the length. Needs back >= 1 and
// a length of at least 2, or 3 in the farthest class. Back 100 with length 5 falls in class 1:
// bits 1, 1, 0, then 35 in nine bits; the extra length 3 gives k = 2: bits 1, 1, 0, then 0 in two
// bits.
void writeMatch(BitWriter &w, qsizetype back, qsizetype length)
{
    static constexpr int bits[4] = {6, 9, 12, 20};
    // Each class starts where the one before it runs out: 1 + 64 = 65, 65 + 512 = 577, 577 + 4096
    // = 4673. The two tables must change together.
    static constexpr qsizetype base[4] = {1, 65, 577, 4673};
    int n = 0;
    while (n < 3 && back >= base[n + 1])
        ++n;
    w.bit(true);
    for (int i = 0; i < n; ++i)
        w.bit(true);
    // The last class needs no closing zero: three ones after the copy bit already tell it apart.
    if (n < 3)
        w.bit(false);
    w.bits(quint32(back - base[n]), bits[n]);
    // A far copy costs more bits, so its lengths count from 3 and the others from 2.
    const qsizetype extra = length - (n == 3 ? 3 : 2);
    // Finds the largest k with 2^k - 1 <= extra. Group k covers the 2^k values from 2^k - 1 on: 0,
    // then 1..2, then 3..6, and so on.
    int k = 0;
    while ((qsizetype(1) << (k + 1)) - 1 <= extra)
        ++k;
    for (int i = 0; i < k; ++i)
        w.bit(true);
    w.bit(false);
    w.bits(quint32(extra - ((qsizetype(1) << k) - 1)), k);
}

} // namespace

// Greedy compression: at each position the longest copy found is taken, or else one byte goes out
// as it is. Empty input still gives a whole stream of eight bytes: the leading zero, three bytes
// of end marker and the four trailing 0xff.
QByteArray compress(QByteArrayView data)
{
    BitWriter w;
    // The farthest distance stops one short of what 20 bits could hold, because the all-ones
    // offset 0xFFFFF is kept for the end marker.
    constexpr qsizetype kWindow = 4673 + 0xFFFFE;
    // Limits the candidates tried per position, trading a little size for bounded work on
    // repetitive data.
    constexpr int kChain = 48;
    // Earlier positions by the three bytes found there, in rising order, so the newest is last. A
    // key reads data[i + 2], hence the bounds test before each use.
    QHash<quint32, QList<qsizetype>> seen;
    auto key = [&](qsizetype i) {
        return quint32(quint8(data[i])) | quint32(quint8(data[i + 1])) << 8 | quint32(quint8(data[i + 2])) << 16;
    };
    qsizetype i = 0;
    const qsizetype n = data.size();
    while (i < n) {
        qsizetype bestLen = 0, bestBack = 0;
        // A run of one byte: a copy from one back.
        if (i > 0) {
            qsizetype len = 0;
            // Comparing with data[i - 1] alone is enough for a run, as each copied byte becomes
            // the source of the next. This also finds copies of two bytes, which the three-byte
            // lookup cannot.
            while (i + len < n && data[i + len] == data[i - 1] && len < 2 + kMaxExtra)
                ++len;
            if (len >= 2) {
                bestLen = len;
                bestBack = 1;
            }
        }
        if (i + 2 < n) {
            const QList<qsizetype> &cands = seen[key(i)];
            // Newest first, so distances only grow and the loop can stop at the first candidate
            // outside the window.
            for (qsizetype c = cands.size() - 1, tried = 0; c >= 0 && tried < kChain; --c, ++tried) {
                const qsizetype from = cands[c];
                const qsizetype back = i - from;
                if (back > kWindow)
                    break;
                // The cap depends on the distance class because the class sets the shortest
                // length: 4096 bytes for near copies, 4097 for far ones.
                const qsizetype limit = std::min<qsizetype>(n - i, (back >= 4673 ? 3 : 2) + kMaxExtra);
                qsizetype len = 0;
                // The source may run on past i into the bytes being copied, so a repeating pattern
                // is covered by one copy longer than its distance.
                while (len < limit && data[from + len] == data[i + len])
                    ++len;
                // A strict comparison keeps the nearer of two equally long copies, and nearer ones
                // take no more bits to write.
                if (len > bestLen && (back < 4673 || len >= 3)) {
                    bestLen = len;
                    bestBack = back;
                }
            }
        }
        const qsizetype step = bestLen >= 2 ? bestLen : 1;
        if (bestLen >= 2) {
            writeMatch(w, bestBack, bestLen);
        } else {
            // A plain byte is a zero bit followed by its eight bits; the one bit in that place
            // announces a copy.
            w.bit(false);
            w.bits(quint8(data[i]), 8);
        }
        // Inside a long copy only its ends are worth finding again.
        for (qsizetype j = i; j < i + step; ++j) {
            // A copy of 100 bytes at i records i..i+15 and i+84..i+99 and jumps over the middle,
            // which keeps long runs from flooding the lists.
            if (step > 64 && j == i + 16)
                j = i + step - 16;
            if (j + 2 < n) {
                QList<qsizetype> &list = seen[key(j)];
                list.append(j);
                // Trimming waits until a list has grown to four times what is ever tried, then
                // drops the oldest entries and leaves the newest 48, so the shifting of elements
                // stays rare.
                if (list.size() > 4 * kChain)
                    list.remove(0, list.size() - kChain);
            }
        }
        i += step;
    }
    // The end marker: a copy whose 20-bit offset is all ones.
    w.bits(0xF, 4);
    w.bits(0xFFFFF, 20);
    QByteArray out = QByteArray(1, '\0') + w.finish();
    return out + QByteArray(4, '\xff');
}

namespace {

// A growing byte buffer with little-endian writes. Blocks whose place is not yet known get a
// locator first, which patch() overwrites later without moving anything.
class Out
{
public:
    qsizetype pos() const { return m_bytes.size(); }
    void u8(quint32 v) { m_bytes.append(char(v & 0xff)); }
    void u16(quint32 v) { u8(v); u8(v >> 8); }
    void u32(quint32 v) { u16(v); u16(v >> 16); }
    void raw(QByteArrayView b) { m_bytes.append(b); }
    // The count is in UTF-16 units and leaves out the closing zero. An empty string is the count
    // alone, with no closing zero, so "Hi" takes 4 + 4 + 2 = 10 bytes and "" takes 4.
    void string(const QString &s)
    {
        u32(quint32(s.size()));
        if (s.isEmpty())
            return;
        for (QChar c : s)
            u16(c.unicode());
        u16(0);
    }
    // A locator to fill in later: its place.
    qsizetype locator() { const qsizetype at = pos(); u32(0); u32(0); return at; }
    // Fills the eight bytes reserved by locator(): offset from the start of the buffer, then size.
    // The place must come from locator(), since this overwrites in place and does not extend the
    // buffer.
    void patch(qsizetype at, qsizetype offset, qsizetype size)
    {
        for (int i = 0; i < 4; ++i) {
            m_bytes[at + i] = char((quint32(offset) >> (8 * i)) & 0xff);
            m_bytes[at + 4 + i] = char((quint32(size) >> (8 * i)) & 0xff);
        }
    }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Wraps raw samples in a 44-byte WAV header. The samples must already be 16-bit mono at 22050 Hz,
// as the header states that whatever the bytes hold.
QByteArray wav(const QByteArray &pcm)
{
    Out o;
    o.raw("RIFF");
    // The RIFF size leaves out its own first eight bytes: 44 - 8 = 36 plus the samples.
    o.u32(quint32(36 + pcm.size()));
    o.raw("WAVEfmt ");
    o.u32(16);
    o.u16(1);
    o.u16(1);
    o.u32(22050);
    o.u32(22050 * 2);
    o.u16(2);
    o.u16(16);
    o.raw("data");
    o.u32(quint32(pcm.size()));
    o.raw(pcm);
    return o.bytes();
}

} // namespace

// Builds the file front to back in one buffer. The four locators after the signature take 32
// bytes, so the first block starts at 36; each is patched when its block ends. Images must hold
// one byte per pixel, an index into opt.palette. Frames refer to images and sounds by their place
// in the lists of c, so both are written in that order.
QByteArray write(const CharacterData &c, const WriteOptions &opt)
{
    Out o;
    o.u32(0xABCDABC3);
    const qsizetype infoLoc = o.locator(), animLoc = o.locator(), imageLoc = o.locator(), audioLoc = o.locator();

    // Localized names.
    const qsizetype namesAt = o.pos();
    QList<LocalizedName> names = opt.names;
    // Without names in the options the character's own name and description stand in, so the list
    // has at least one entry.
    if (names.isEmpty())
        names.append({0x0409, c.name, c.description});
    o.u16(quint32(names.size()));
    for (const LocalizedName &n : names) {
        o.u16(n.language);
        o.string(n.name);
        o.string(n.description);
        o.string(QString());
    }
    const qsizetype namesSize = o.pos() - namesAt;

    // Character info.
    const qsizetype infoAt = o.pos();
    o.u16(0);
    o.u16(2);
    const qsizetype localizedLoc = o.locator();
    // The names were written before this block, so this locator can be filled at once.
    o.patch(localizedLoc, namesAt, namesSize);
    o.raw(QByteArray(16, '\x42'));
    o.u16(quint32(c.frameSize.width()));
    o.u16(quint32(c.frameSize.height()));
    o.u8(quint32(opt.transparentIndex));
    quint32 flags = 1u << 20;
    // One option turns the sense of the voice bit round; the voice block below follows opt.voice
    // in either case. With a voice, a balloon and the plain sense the flags come to 0x100210; with
    // the sense reversed, 0x100200.
    const bool bit4 = opt.voiceBitMeansDisabled ? !opt.voice : opt.voice;
    if (bit4)
        flags |= 1u << 4;
    // Exactly one of the two balloon bits is set, and the balloon block further down is written
    // under the same condition.
    flags |= opt.balloon ? 1u << 9 : 1u << 8;
    o.u32(flags);
    o.u16(2);
    o.u16(0);
    if (opt.voice) {
        o.raw(QByteArray(32, '\x17'));
        o.u32(opt.speed);
        o.u16(opt.pitch);
        o.u8(1);
        o.u16(opt.voiceLanguage);
        o.string(QStringLiteral("Standard"));
        o.u16(opt.gender);
        o.u16(30);
        o.string(QString());
    }
    if (opt.balloon) {
        o.u8(2);
        o.u8(32);
        o.raw(QByteArray(12, '\0'));
        o.string(QStringLiteral("Liberation Sans"));
        // The negative number goes out in two's complement: F3 FF FF FF.
        o.u32(quint32(-13));
        o.u32(400);
        o.u8(0);
        o.u8(0);
    }
    o.u32(quint32(opt.palette.size()));
    // Colours are stored blue first, with a zero byte filling each up to four.
    for (QRgb rgb : opt.palette) {
        o.u8(quint32(qBlue(rgb)));
        o.u8(quint32(qGreen(rgb)));
        o.u8(quint32(qRed(rgb)));
        o.u8(0);
    }
    o.u8(0);   // no tray icon
    o.u16(quint32(opt.states.size()));
    for (const auto &[state, list] : opt.states) {
        o.string(state);
        o.u16(quint32(list.size()));
        for (const QString &name : list)
            o.string(name);
    }
    o.patch(infoLoc, infoAt, o.pos() - infoAt);

    // Animations: each one's information, then the list pointing at them.
    QList<std::pair<qsizetype, qsizetype>> animBlocks;
    // The name inside each block is upper-cased, as is the return animation, while the list
    // written afterwards keeps the name as given.
    for (const Animation &a : c.animations) {
        const qsizetype at = o.pos();
        o.string(a.name.toUpper());
        o.u8(a.transition == Animation::Transition::ReturnAnimation ? 0
             : a.transition == Animation::Transition::ExitBranches ? 1 : 2);
        o.string(a.returnAnimation.toUpper());
        o.u16(quint32(a.frames.size()));
        for (const Frame &f : a.frames) {
            o.u16(quint32(f.images.size()));
            for (const auto &fi : f.images) {
                o.u32(quint32(fi.image));
                // Positions may be negative; only the low 16 bits are kept, so -3 is stored as
                // 0xFFFD.
                o.u16(quint32(fi.x));
                o.u16(quint32(fi.y));
            }
            // No sound, a negative index, is written as 0xffff.
            o.u16(f.soundIndex < 0 ? 0xffff : quint32(f.soundIndex));
            // Durations are stored in hundredths of a second, rounded to the nearest: 84 ms
            // becomes 8, 85 ms becomes 9, and anything under 5 ms becomes 0.
            o.u16(quint32((f.durationMs + 5) / 10));
            o.u16(quint32(f.exitFrame));
            // Branches and mouths are counted in one byte each, so a frame can have at most 255 of
            // either.
            o.u8(quint32(f.branches.size()));
            for (const auto &b : f.branches) {
                o.u16(quint32(b.frame));
                o.u16(quint32(b.percent));
            }
            o.u8(quint32(f.mouths.size()));
            for (const auto &m : f.mouths) {
                // Tests write broken indexes on purpose.
                const QImage img = m.image < c.images.size() ? c.images[m.image] : QImage();
                o.u8(quint32(m.shape));
                o.u8(m.replaceTop ? 1 : 0);
                o.u16(quint32(m.image));
                o.u8(0);
                o.u8(0);   // no region
                o.u16(quint32(m.x));
                o.u16(quint32(m.y));
                // An index past the last image leaves a null image here, whose width and height
                // are 0, so the entry keeps its full length.
                o.u16(quint32(img.width() / 2));
                o.u16(quint32(img.height() / 2));
            }
        }
        // Kept in the order of c.animations, so the list below can pair names and blocks by index.
        animBlocks.append({at, o.pos() - at});
    }
    const qsizetype animListAt = o.pos();
    o.u32(quint32(c.animations.size()));
    for (qsizetype i = 0; i < c.animations.size(); ++i) {
        o.string(c.animations[i].name);
        const qsizetype loc = o.locator();
        o.patch(loc, animBlocks[i].first, animBlocks[i].second);
    }
    o.patch(animLoc, animListAt, o.pos() - animListAt);

    // Images.
    QList<std::pair<qsizetype, qsizetype>> imageBlocks;
    // Each image is stored by itself: size, pixel data, then its region. The list after them
    // points at them in the same order, which is what the indexes in the frames count on.
    for (const QImage &img : c.images) {
        const qsizetype at = o.pos();
        const int w = img.width(), h = img.height();
        // Rows are padded to a multiple of four bytes: a width of 13 takes 16.
        const int stride = (w + 3) & ~3;
        // Rows go in bottom-up, the top one last. Only w bytes of each are copied, so the padding
        // stays zero whatever the image's own line padding holds.
        QByteArray bits(qsizetype(stride) * h, '\0');
        for (int y = 0; y < h; ++y)
            std::copy_n(img.constScanLine(y), w, bits.data() + qsizetype(stride) * (h - 1 - y));
        o.u8(0);
        o.u16(quint32(w));
        o.u16(quint32(h));
        o.u8(opt.compressImages ? 1 : 0);
        const QByteArray data = opt.compressImages ? compress(bits) : bits;
        // The size of the data as stored, so it differs between the compressed and the plain form
        // of one image.
        o.u32(quint32(data.size()));
        o.raw(data);
        // A region of no rectangles, compressed.
        QByteArray region(32, '\0');
        region[0] = 32;
        region[4] = 1;
        // The region is compressed even when opt.compressImages is off, and is preceded by both
        // sizes, packed first.
        const QByteArray packed = compress(region);
        o.u32(quint32(packed.size()));
        o.u32(quint32(region.size()));
        o.raw(packed);
        imageBlocks.append({at, o.pos() - at});
    }
    const qsizetype imageListAt = o.pos();
    o.u32(quint32(c.images.size()));
    for (const auto &[at, size] : imageBlocks) {
        const qsizetype loc = o.locator();
        o.patch(loc, at, size);
        // Entries here and in the sound list are a locator and four more bytes, 12 in all; five
        // images make a list of 4 + 60 = 64 bytes.
        o.u32(0);
    }
    o.patch(imageLoc, imageListAt, o.pos() - imageListAt);

    // Sounds.
    QList<std::pair<qsizetype, qsizetype>> soundBlocks;
    for (const QByteArray &pcm : c.sounds) {
        const qsizetype at = o.pos();
        o.raw(wav(pcm));
        soundBlocks.append({at, o.pos() - at});
    }
    const qsizetype audioListAt = o.pos();
    o.u32(quint32(c.sounds.size()));
    for (const auto &[at, size] : soundBlocks) {
        const qsizetype loc = o.locator();
        o.patch(loc, at, size);
        o.u32(0);
    }
    o.patch(audioLoc, audioListAt, o.pos() - audioListAt);
    return o.bytes();
}

// --- From our own characters ------------------------------------------------------

namespace {

// The last palette index is kept for see-through pixels, which leaves 0..254 for colours.
constexpr int kTransparent = 255;

// Colours are gathered from every drawing, then reduced to the most common.
class Quantizer
{
public:
    static QRgb plain(QRgb premultiplied) { return qUnpremultiply(premultiplied); }
    // Keeps the top five bits of each channel, so near shades share a bucket: (200, 40, 40) gives
    // 25, 5, 5, packed as 25765.
    static quint32 bucket(QRgb c) { return quint32((qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3)); }

    // Pixels less than half opaque are left out, by the same limit as in index(), so they never
    // take a palette entry. Reads 32-bit pixels straight from the lines, so the picture must be in
    // an ARGB32 premultiplied format.
    void add(const QImage &argb)
    {
        for (int y = 0; y < argb.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(line[x]) >= 128) {
                    Sum &s = m_sums[bucket(plain(line[x]))];
                    const QRgb c = plain(line[x]);
                    s.r += qRed(c); s.g += qGreen(c); s.b += qBlue(c); ++s.n;
                }
        }
    }

    // Takes the 255 fullest buckets, each as the mean of its pixels rather than its corner value.
    // The rest, up to 256 and including the transparent entry, is filled with magenta. Call it
    // after the last add() and before the first index().
    QList<QRgb> palette()
    {
        QList<std::pair<qint64, quint32>> order;
        for (auto it = m_sums.begin(); it != m_sums.end(); ++it)
            order.append({it->n, it.key()});
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        m_palette.clear();
        for (qsizetype i = 0; i < order.size() && m_palette.size() < kTransparent; ++i) {
            // The count cannot be zero: a bucket exists only because add() put a pixel in it.
            const Sum &s = m_sums[order[i].second];
            m_palette.append(qRgb(int(s.r / s.n), int(s.g / s.n), int(s.b / s.n)));
        }
        while (m_palette.size() < 256)
            m_palette.append(qRgb(255, 0, 255));
        return m_palette;
    }

    // Maps a pixel to the palette made by palette(), which must have run. Answers are remembered
    // per bucket, so the first colour met in a bucket decides for the others in it and the search
    // runs once for each.
    int index(QRgb premultiplied)
    {
        if (qAlpha(premultiplied) < 128)
            return kTransparent;
        const QRgb c = plain(premultiplied);
        const quint32 key = bucket(c);
        if (auto it = m_nearest.constFind(key); it != m_nearest.constEnd())
            return it.value();
        int best = 0;
        qint64 bestDist = -1;
        for (int i = 0; i < kTransparent; ++i) {
            const qint64 dr = qRed(m_palette[i]) - qRed(c), dg = qGreen(m_palette[i]) - qGreen(c),
                         db = qBlue(m_palette[i]) - qBlue(c);
            // Squared distance weighted towards green, then red, then blue; on a tie the lower
            // index, the more common colour, wins.
            const qint64 d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        m_nearest.insert(key, best);
        return best;
    }

private:
    struct Sum { qint64 r = 0, g = 0, b = 0, n = 0; };
    QHash<quint32, Sum> m_sums;
    QList<QRgb> m_palette;
    QHash<quint32, int> m_nearest;
};

// A drawing waiting for the palette: where it goes once cropped.
struct Pending
{
    QImage argb;
};

// Rebuilds one of our characters in classic terms. Pictures, sounds and the mouth toggle pile up
// over a run, so each conversion needs a Converter of its own. The character is held by reference
// and must outlive it.
class Converter
{
public:
    explicit Converter(const CharacterData &ours) : m_ours(ours), m_renderer(ours) {}

    // Converts the animations, pads with filler up to totalFrames, then lets finish() index the
    // pictures. A total at or below the frames already there adds nothing.
    Converted run(int totalFrames)
    {
        Converted out;
        CharacterData &c = out.data;
        c.format = CharacterData::Format::Classic;
        c.name = m_ours.name;
        c.description = m_ours.description;
        c.frameSize = m_ours.frameSize;
        c.voice = m_ours.voice;
        const Animation *rest = m_ours.animation(QStringLiteral("RestPose"));
        for (const Animation &a : m_ours.animations) {
            Animation n;
            n.name = a.name;
            for (const Frame &f : a.frames)
                n.frames.append(convertFrame(f));
            if (a.loop && rest) {
                // A loop by branch, and an exit to the rest pose from any frame.
                const int last = int(n.frames.size());
                // The rest frame goes after the loop and can be reached only by an exit. With four
                // loop frames, 0..3 repeat through the branch on frame 3, and each of them exits
                // to frame 4.
                n.frames.append(convertFrame(rest->frames.front()));
                for (int i = 0; i < last; ++i)
                    n.frames[i].exitFrame = last;
                n.frames[last - 1].branches.append({0, 100});
                n.transition = Animation::Transition::ExitBranches;
            } else if (a.name.startsWith(QLatin1String("Idle"), Qt::CaseInsensitive) && n.frames.size() >= 3) {
                // Idles repeat their opening now and then, and leave by their last frame.
                const int mid = int(n.frames.size()) / 2;
                // With five frames, frame 2 goes back to 0 in 40 of 100 cases, and frames 0..3
                // exit to frame 4. Three frames are the least that leave something before and
                // after the branch.
                n.frames[mid].branches.append({0, 40});
                for (int i = 0; i + 1 < n.frames.size(); ++i)
                    n.frames[i].exitFrame = int(n.frames.size()) - 1;
                n.transition = Animation::Transition::ExitBranches;
            } else if (a.name != QLatin1String("RestPose")) {
                n.transition = Animation::Transition::ReturnAnimation;
                n.returnAnimation = QStringLiteral("RestPose");
            }
            c.animations.append(std::move(n));
        }
        qsizetype frames = 0;
        for (const Animation &a : c.animations)
            frames += a.frames.size();
        // The rest frames added to loops count towards the total, so this is worked out after all
        // animations are converted.
        const qsizetype extraFrames = totalFrames - frames;
        if (extraFrames > 0 && rest) {
            Animation filler;
            filler.name = QStringLiteral("Filler");
            const Frame f = convertFrame(rest->frames.front());
            for (int i = 0; i < int(extraFrames); ++i) {
                Frame g = f;
                // Each frame an image of its own, as in a long hand-drawn animation.
                g.images.front().image = addPicture(shifted(rest->frames.front(), i), g.images.front().x, g.images.front().y);
                filler.frames.append(g);
            }
            c.animations.append(std::move(filler));
        }
        // Has to come last: the palette depends on every picture gathered above, the filler's
        // included.
        finish(c, out.options);
        return out;
    }

private:
    QImage shifted(const Frame &f, int i)
    {
        // A single dot makes each picture differ; without it addPicture() would find equal pixels
        // and hand back one shared index. The dot moves one pixel right per frame and wraps to the
        // next row, while its hue steps by 37 degrees.
        QImage img = m_renderer.draw(f, QStringLiteral("closed"), 1.0);
        QPainter p(&img);
        p.setPen(QColor::fromHsv((i * 37) % 360, 200, 200));
        p.drawPoint(i % img.width(), (i / img.width()) % img.height());
        return img;
    }

    Frame convertFrame(const Frame &f)
    {
        Frame n;
        // Ten milliseconds is the unit write() stores, so no frame is rounded down to nothing.
        n.durationMs = std::max(10, f.durationMs);
        qsizetype mouthAt = -1;
        for (qsizetype i = 0; i < f.parts.size(); ++i)
            if (f.parts[i].id == QLatin1String("@mouth"))
                mouthAt = i;
        // Two images: the lower half of the parts and the upper, the mouth in the upper.
        qsizetype split = std::max<qsizetype>(1, f.parts.size() / 2);
        // On every second frame with a mouth the split is pulled down so that the mouth lands in
        // the upper image; the others keep the middle. With six parts and the mouth at 2, the
        // split is 2, then 3 the next time, so both kinds of mouth overlay below get used.
        if (mouthAt >= 0 && (m_mouthToggle++ % 2 == 0))
            split = std::min(split, mouthAt);
        Frame lower = f, upper = f;
        lower.parts = f.parts.first(split);
        upper.parts = f.parts.sliced(split);
        int x = 0, y = 0;
        const QImage closedTop = draw(upper, QStringLiteral("closed"));
        if (!upper.parts.isEmpty()) {
            // The upper image is added first: the list runs from front to back, the reverse of the
            // order in which parts are drawn.
            const int img = addPicture(closedTop, x, y);
            n.images.append({img, x, y});
        }
        // Inside braces the values are evaluated left to right, so addPicture() has set x and y
        // before they are read. As plain call arguments that order would not be assured.
        n.images.append({addPicture(draw(lower, QStringLiteral("closed")), x, y), x, y});
        if (mouthAt >= 0 && !m_ours.mouth.isEmpty()) {
            const bool inUpper = mouthAt >= split;
            const QImage closedAll = draw(f, QStringLiteral("closed"));
            // Four drawings serve seven classic shapes, as the four wide ones share one picture.
            const struct { const char *shape; QList<ClassicMouth> types; } shapes[] = {
                {"closed", {ClassicMouth::Closed}},
                {"open", {ClassicMouth::Medium}},
                {"wide", {ClassicMouth::WideOpen1, ClassicMouth::WideOpen2, ClassicMouth::WideOpen3,
                          ClassicMouth::WideOpen4}},
                {"round", {ClassicMouth::Narrow}},
            };
            for (const auto &s : shapes) {
                const QString shape = QLatin1String(s.shape);
                agent::MouthOverlay m;
                if (inUpper) {
                    // The whole top image again, with this mouth.
                    m.replaceTop = true;
                    // For the closed shape the pixels equal those of closedTop, so this returns
                    // the index already given to it.
                    m.image = addPicture(draw(upper, shape), m.x, m.y);
                } else {
                    // Only what differs from the closed mouth, over everything.
                    const QImage open = draw(f, shape);
                    QRect box;
                    for (int yy = 0; yy < open.height(); ++yy)
                        for (int xx = 0; xx < open.width(); ++xx)
                            if (open.pixel(xx, yy) != closedAll.pixel(xx, yy))
                                box |= QRect(xx, yy, 1, 1);
                    // The closed mouth differs nowhere from itself; it still needs an image, so
                    // the single corner pixel stands for no change.
                    if (box.isEmpty())
                        box = QRect(0, 0, 1, 1);
                    // Passing the box corner turns positions in the cut-out back into frame
                    // positions: a box at (40, 60) whose visible part starts at (2, 1) gives (42,
                    // 61).
                    m.image = addPicture(open.copy(box), m.x, m.y, box.topLeft());
                }
                for (ClassicMouth t : s.types) {
                    m.shape = t;
                    n.mouths.append(m);
                }
            }
        }
        if (!f.sound.isEmpty()) {
            if (!m_soundIndex.contains(f.sound)) {
                // The index is taken before the sound is appended, so it is the place the sound is
                // about to get. Each effect is made once, however many frames play it.
                m_soundIndex.insert(f.sound, int(m_sounds.size()));
                m_sounds.append(agent::synthesizeEffect(f.sound));
            }
            n.soundIndex = m_soundIndex.value(f.sound);
        }
        return n;
    }

    QImage draw(const Frame &f, const QString &mouth)
    {
        // With no parts a see-through picture of the full frame size is returned, so callers can
        // treat it like any other drawing.
        if (f.parts.isEmpty()) {
            QImage empty(m_ours.frameSize, QImage::Format_ARGB32_Premultiplied);
            empty.fill(Qt::transparent);
            return empty;
        }
        return m_renderer.draw(f, mouth, 1.0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // Crops a drawing to what shows; returns its image index and sets x, y.
    int addPicture(const QImage &drawing, int &x, int &y, QPoint origin = QPoint())
    {
        const QImage argb = drawing.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QRect box;
        for (int yy = 0; yy < argb.height(); ++yy) {
            const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(yy));
            int first = -1, last = -1;
            for (int xx = 0; xx < argb.width(); ++xx)
                if (qAlpha(line[xx]) >= 128) {
                    if (first < 0)
                        first = xx;
                    last = xx;
                }
            if (first >= 0)
                box |= QRect(first, yy, last - first + 1, 1);
        }
        // A drawing with nothing visible still becomes a 1 x 1 image, as frames must point at
        // something.
        if (box.isEmpty())
            box = QRect(0, 0, 1, 1);
        x = origin.x() + box.x();
        y = origin.y() + box.y();
        const QImage cropped = argb.copy(box);
        // The width belongs in the key because a 2 x 3 and a 3 x 2 picture can have the same
        // bytes. Pixels of four bytes leave no line padding that could make equal pictures differ.
        const QByteArray key = QByteArray(reinterpret_cast<const char *>(cropped.constBits()), cropped.sizeInBytes())
                               + QByteArray::number(cropped.width());
        if (auto it = m_byPixels.constFind(key); it != m_byPixels.constEnd())
            return it.value();
        // Only a new picture reaches the quantizer, so a colour weighs by the distinct pictures it
        // appears in and not by how often they are shown.
        m_quantizer.add(cropped);
        m_pending.append({cropped});
        m_byPixels.insert(key, int(m_pending.size()) - 1);
        return int(m_pending.size()) - 1;
    }

    void finish(CharacterData &c, WriteOptions &opt)
    {
        opt.palette = m_quantizer.palette();
        opt.transparentIndex = kTransparent;
        QList<QRgb> table = opt.palette;
        // In memory the last entry is see-through, while opt.palette keeps the magenta filler
        // there for the file, which marks transparency by index.
        table[kTransparent] = qRgba(0, 0, 0, 0);
        // Keeps the order of m_pending, since the indexes given out by addPicture() are already in
        // the frames.
        for (const Pending &p : m_pending) {
            QImage img(p.argb.size(), QImage::Format_Indexed8);
            img.setColorTable(table);
            for (int y = 0; y < img.height(); ++y) {
                const auto *src = reinterpret_cast<const QRgb *>(p.argb.constScanLine(y));
                uchar *dst = img.scanLine(y);
                for (int x = 0; x < img.width(); ++x)
                    dst[x] = uchar(m_quantizer.index(src[x]));
            }
            c.images.append(img);
        }
        c.sounds = m_sounds;
        // Voice: ours back into the classic terms the reader maps again.
        const bool female = c.voice.name.contains(QLatin1String("+f"));
        opt.gender = female ? 1 : 2;
        opt.speed = quint32(c.voice.rate);
        // Our pitch of 50 stands for 200 in a female voice and 120 in a male one, and scales from
        // there: 60 in a male voice gives 144.
        opt.pitch = quint16(std::lround(c.voice.pitch * (female ? 200.0 : 120.0) / 50.0));
        opt.names = {{0x0407, c.name + QStringLiteral(" (Deutsch)"), QStringLiteral("Eine Figur.")},
                     {0x0409, c.name, c.description}};
        auto has = [&](const QString &name) { return c.animation(name) != nullptr; };
        // States without an animation are left out rather than written with an empty list.
        auto state = [&](const QString &state, const QStringList &list) {
            if (!list.isEmpty())
                opt.states.append({state, list});
        };
        auto either = [&](const QString &name) { return has(name) ? QStringList{name} : QStringList(); };
        state(QStringLiteral("Showing"), either(QStringLiteral("Show")));
        state(QStringLiteral("Hiding"), either(QStringLiteral("Hide")));
        state(QStringLiteral("Speaking"), either(QStringLiteral("Speak")));
        for (const char *way : {"Left", "Right", "Up", "Down"}) {
            const QString own = QStringLiteral("Move") + QLatin1String(way);
            // A direction without an animation of its own falls back to the general Move, and
            // without that the state is dropped.
            state(QStringLiteral("Moving ") + QLatin1String(way), has(own) ? QStringList{own} : either(QStringLiteral("Move")));
        }
        QStringList idles[3];
        // The level has to come back as 1, 2 or 3, since it picks one of the three lists directly.
        for (const Animation &a : c.animations)
            if (a.name.startsWith(QLatin1String("Idle"), Qt::CaseInsensitive))
                idles[agent::idleLevelOf(a.name) - 1] << a.name;
        for (int level = 0; level < 3; ++level)
            state(QStringLiteral("Idling Level %1").arg(level + 1), idles[level]);
    }

    const CharacterData &m_ours;
    agent::FrameRenderer m_renderer;
    Quantizer m_quantizer;
    QList<Pending> m_pending;
    // Maps the bytes and width of a cropped picture to its index, which is also its place in
    // m_pending and later in the images.
    QHash<QByteArray, int> m_byPixels;
    QList<QByteArray> m_sounds;
    QHash<QString, int> m_soundIndex;
    int m_mouthToggle = 0;
};

} // namespace

// The Converter lives only for this call and holds ours by reference; the result owns its own
// data.
Converted fromOurs(const CharacterData &ours, int totalFrames)
{
    return Converter(ours).run(totalFrames);
}

} // namespace horavox::classic

namespace horavox::classic {

// A fixed character small enough to check by hand, yet with odd widths, both kinds of mouth
// overlay, certain and chance branches, and state names that do not match exactly.
Converted tinyCharacter()
{
    Converted out;
    CharacterData &c = out.data;
    c.format = CharacterData::Format::Classic;
    c.name = QStringLiteral("Tiny");
    c.description = QStringLiteral("A small test character.");
    c.frameSize = QSize(32, 32);
    WriteOptions &o = out.options;
    o.transparentIndex = 3;
    o.palette = {qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200), qRgb(255, 0, 255),
                 qRgb(250, 250, 250)};
    QList<QRgb> table = o.palette;
    // The images need a full table, while the palette for the file stays at five entries; the
    // pixels use only indexes 0..4.
    table.resize(256, qRgb(0, 0, 0));
    table[3] = qRgba(0, 0, 0, 0);
    // Draws a filled disc on a see-through ground and returns its index. The calls below must keep
    // their order, as the numbers noted beside them are those indexes.
    auto image = [&](int w, int h, int colour) {
        QImage img(w, h, QImage::Format_Indexed8);
        img.setColorTable(table);
        img.fill(3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) <= (w / 2) * (h / 2))
                    img.setPixel(x, y, uint(colour));
        img.setPixel(0, 0, 4);   // a corner marks which way is up
        c.images.append(img);
        return int(c.images.size()) - 1;
    };
    const int body = image(30, 30, 0);       // 0
    const int head = image(13, 11, 1);       // 1, odd width: rows are padded
    const int mouthWide = image(6, 4, 2);    // 2
    const int headOpen = image(13, 11, 2);   // 3
    const int bodyAlt = image(30, 28, 1);    // 4
    c.sounds = {agent::synthesizeEffect(u"pop")};

    auto frame = [&](int ms, QList<agent::FrameImage> images) {
        Frame f;
        f.durationMs = ms;
        f.images = std::move(images);
        return f;
    };
    const QList<agent::FrameImage> standing{{head, 9, 2}, {body, 1, 1}};
    Animation rest;
    rest.name = QStringLiteral("RestPose");
    rest.frames = {frame(100, standing)};
    Animation show;
    show.name = QStringLiteral("Show");
    show.frames = {frame(50, {{bodyAlt, 1, 3}}), frame(50, standing)};
    show.frames[0].soundIndex = 0;
    Animation hide = show;
    hide.name = QStringLiteral("Hide");
    // Swapping moves the sound along with its frame, so Show plays it at the start and Hide at the
    // end.
    std::swap(hide.frames[0], hide.frames[1]);
    // Speaking loops frames 0-1 and leaves by frame 2.
    Animation speak;
    speak.name = QStringLiteral("Speak");
    speak.transition = Animation::Transition::ExitBranches;
    speak.frames = {frame(100, standing), frame(100, standing), frame(100, {{bodyAlt, 1, 3}})};
    for (int i = 0; i < 2; ++i) {
        Frame &f = speak.frames[i];
        f.exitFrame = 2;
        // Closed and Medium replace the head with one in the same place, while WideOpen1 lays a
        // small mouth over it.
        f.mouths = {{ClassicMouth::Closed, true, head, 9, 2},
                    {ClassicMouth::WideOpen1, false, mouthWide, 12, 9},
                    {ClassicMouth::Medium, true, headOpen, 9, 2}};
    }
    // Frame 1 always goes back, so frame 2 is reached only through the exit.
    speak.frames[1].branches = {{0, 100}};
    // Idle: frame 1 goes back to 0 one time in two; exits by frame 3.
    Animation idle;
    idle.name = QStringLiteral("Idle1_1");
    idle.transition = Animation::Transition::ExitBranches;
    // Frame 2 lasts 0 ms and is stored as 0, since write() applies no minimum. It has no exit set
    // here, unlike the two before it.
    idle.frames = {frame(80, standing), frame(80, {{bodyAlt, 1, 3}}), frame(0, standing), frame(80, standing)};
    idle.frames[1].branches = {{0, 50}};
    idle.frames[0].exitFrame = 3;
    idle.frames[1].exitFrame = 3;
    Animation move;
    move.name = QStringLiteral("MoveLeft");
    move.transition = Animation::Transition::ReturnAnimation;
    move.returnAnimation = QStringLiteral("RestPose");
    move.frames = {frame(60, {{bodyAlt, 1, 3}}), frame(60, standing)};
    // A certain branch back to the start makes this repeat without end, and no frame has an exit
    // set.
    move.frames[1].branches = {{0, 100}};
    Animation greet;
    greet.name = QStringLiteral("Greet");
    greet.frames = {frame(100, {{head, 9, 0}, {body, 1, 1}}), frame(100, standing)};
    c.animations = {rest, show, hide, speak, idle, move, greet};
    // SHOW differs in case from the animation's name, NoSuchAnimation matches none in the list,
    // and no state is given for moving right.
    o.states = {{QStringLiteral("Showing"), {QStringLiteral("SHOW")}},
                {QStringLiteral("Hiding"), {QStringLiteral("Hide")}},
                {QStringLiteral("Speaking"), {QStringLiteral("Speak")}},
                {QStringLiteral("Moving Left"), {QStringLiteral("MoveLeft")}},
                {QStringLiteral("Moving Up"), {QStringLiteral("MoveLeft")}},
                {QStringLiteral("Moving Down"), {QStringLiteral("MoveLeft")}},
                {QStringLiteral("Idling Level 1"), {QStringLiteral("Idle1_1"), QStringLiteral("NoSuchAnimation")}}};
    o.names = {{0x0407, QStringLiteral("Winzig"), QStringLiteral("Eine kleine Testfigur.")},
               {0x0409, c.name, c.description}};
    o.gender = 1;
    o.speed = 150;
    o.pitch = 240;
    return out;
}

} // namespace horavox::classic
