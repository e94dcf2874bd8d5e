#include "agent/framerenderer.h"

#include "agent/framedraw.h"

#include <QBitmap>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtMath>

#include <algorithm>
#include <cstring>

namespace horavox::agent {

namespace {
// Room for every mouth shape of a speaking loop at 1x (Merlin's: 23 frames
// of 4 shapes, about 2.5 KiB each); more at larger scales.
constexpr qsizetype kMouthsKeptBytes = 256 * 1024;
// Room for the parts that stay while others move (a body, a head, a hat) and
// for the placements that come back, per square of the scale: 2 MiB at 2x.
constexpr qsizetype kPartsKeptBytes = 512 * 1024;
// Room for the idle routines packed, per square of the scale: Merlin's short
// and longer ones come to about 0.45 MiB at 1x (8 KiB a picture).
constexpr qsizetype kPackedKeptBytes = 1024 * 1024;
// Pictures drawn ahead of a routine's first play in one hand-off, in
// pixels: sixteen of Merlin's at 1x, four at 2x (about 12 ms).
constexpr qint64 kDrawAheadPixels = 16 * 128 * 128;
// Artwork up to this size is read again when next drawn from; the shipped
// characters' take 17 to 19 KB.
constexpr qsizetype kArtworkReadAtRestBytes = 64 * 1024;
} // namespace

qint64 animationDurationMs(const Animation &animation)
{
    qint64 total = 0;
    for (const Frame &f : animation.frames)
        total += std::max(f.durationMs, 1);
    return total;
}

FramePosition framePosition(const Animation &animation, qint64 sinceStartMs, bool loop)
{
    FramePosition pos;
    const qint64 total = animationDurationMs(animation);
    if (animation.frames.isEmpty() || total <= 0) {
        pos.finished = true;
        return pos;
    }
    qint64 t = std::max<qint64>(sinceStartMs, 0);
    if (!loop && t >= total) {
        pos.index = int(animation.frames.size()) - 1;
        pos.nextChangeMs = total;
        pos.finished = true;
        return pos;
    }
    pos.cycle = t / total;
    t %= total;
    qint64 end = 0;
    for (int i = 0; i < animation.frames.size(); ++i) {
        end += std::max(animation.frames[i].durationMs, 1);
        if (t < end) {
            pos.index = i;
            pos.nextChangeMs = pos.cycle * total + end;
            break;
        }
    }
    return pos;
}

FrameWalk::FrameWalk(const Animation &animation, qint64 startMs, Roll roll)
    : m_animation(&animation), m_roll(std::move(roll)), m_frameStartMs(startMs)
{
    m_finished = animation.frames.isEmpty();
}

qint64 FrameWalk::duration(int index) const
{
    return std::max(m_animation->frames[index].durationMs, 0);
}

qint64 FrameWalk::nextChangeMs() const
{
    return m_finished ? -1 : m_frameStartMs + duration(m_index);
}

void FrameWalk::moveTo(int index, qint64 startMs)
{
    m_index = index;
    m_frameStartMs = startMs;
    ++m_steps;
}

int FrameWalk::following(int index)
{
    const Frame &f = m_animation->frames[index];
    if (m_exiting) {
        // An exit that goes round in circles ends all the same.
        if (++m_exitSteps > 2 * m_animation->frames.size())
            return -1;
        return f.exitFrame >= 0 ? f.exitFrame : index + 1;
    }
    if (!f.branches.isEmpty()) {
        const int roll = m_roll ? m_roll() : 0;
        int chance = 0;
        for (const Branch &b : f.branches) {
            chance += b.percent;
            if (roll < chance)
                return b.frame;
        }
    }
    return index + 1;
}

void FrameWalk::advanceTo(qint64 nowMs)
{
    // Frames of 0 ms pass at once; a loop made only of them would never let
    // time pass, so a bound on steps ends it.
    for (int guard = 0; !m_finished && nowMs >= m_frameStartMs + duration(m_index); ++guard) {
        const int next = guard < 100000 ? following(m_index) : -1;
        if (next < 0 || next >= m_animation->frames.size()) {
            m_finished = true;
            break;
        }
        moveTo(next, m_frameStartMs + duration(m_index));
    }
}

bool FrameWalk::exit(qint64 nowMs)
{
    advanceTo(nowMs);
    if (m_finished)
        return false;
    if (m_exiting)
        return true;
    const int target = m_animation->frames[m_index].exitFrame;
    if (target < 0 || target >= m_animation->frames.size())
        return false;
    m_exiting = true;
    moveTo(target, nowMs);
    advanceTo(nowMs);
    return true;
}

FrameRenderer::FrameRenderer(const CharacterData &data)
    : m_data(data),
      // The loader's renderer when it kept one: the artwork is read once.
      m_svg(data.renderer ? data.renderer : std::make_shared<QSvgRenderer>(data.svg))
{
    keepRoomForLongest();
    m_mouths.setMaxCost(kMouthsKeptBytes);
    m_packed.setMaxCost(kPackedKeptBytes);
}

void FrameRenderer::keepRoomForLongest()
{
    // The frames of the longest animation kept whole and a third more (the
    // turns of a move, mouth shapes while speaking), so that a looping
    // animation is drawn once and not again on every round.
    qsizetype longest = 1;
    for (const Animation &a : m_data.animations)
        if (!std::all_of(a.frames.begin(), a.frames.end(), [&](const Frame &f) { return m_packedFrames.contains(&f); }))
            longest = std::max(longest, a.frames.size());
    m_picturesKept = int(std::clamp<qsizetype>(longest + longest / 3, 24, 96));
    m_limitKiB = cacheLimitKiB(1.0);
    m_cache.setMaxCost(m_limitKiB);
}

int FrameRenderer::cacheLimitKiB(qreal dpr) const
{
    const qint64 w = qCeil(m_data.frameSize.width() * dpr);
    const qint64 h = qCeil(m_data.frameSize.height() * dpr);
    const qint64 pictureKiB = std::max<qint64>(1, w * h * 4 / 1024);
    return int(std::clamp<qint64>(pictureKiB * m_picturesKept, 1024, 16 * 1024));
}

namespace {

// A cache key begins with the frame's address.
const Frame *frameOfKey(const QString &key)
{
    return reinterpret_cast<const Frame *>(quintptr(key.section(QLatin1Char('/'), 0, 0).toULongLong()));
}

} // namespace

void FrameRenderer::trim(const QSet<const Frame *> &keep)
{
    const QList<QString> keys = m_cache.keys();
    for (const QString &key : keys)
        if (!keep.contains(frameOfKey(key)))
            m_cache.remove(key);
    for (const QString &key : m_mouths.keys())
        if (!keep.contains(frameOfKey(key)))
            m_mouths.remove(key);
    m_layers.removeIf([&](const auto &it) { return !keep.contains(it.key().first); });
    m_parts.clear();
    m_drawnAtTrim = m_drawn;
    if (!keep.contains(frameOfKey(m_lastKey))) {
        m_lastKey.clear();
        m_last = {};
    }
    // Each path the artwork drew keeps a copy made for drawing (about 0.1 MiB
    // in all, on the drawing thread's heap) for as long as the document
    // lives. The document goes with them, to be read again when next drawn
    // from (2 to 3 ms for the shipped characters): a quiet spell that plays
    // only packed routines reads nothing. A large one, that a request's first
    // picture would wait for, is kept, and read anew here if it drew since.
    if (m_svg.use_count() != 1 || m_data.svg.isEmpty())
        return;
    if (m_data.svg.size() <= kArtworkReadAtRestBytes) {
        m_svg.reset();
    } else if (m_drawn != m_drawnAtRead) {
        m_svg = std::make_shared<QSvgRenderer>(m_data.svg);
        m_drawnAtRead = m_drawn;
    }
}

QSvgRenderer &FrameRenderer::svg()
{
    if (!m_svg) {
        m_svg = std::make_shared<QSvgRenderer>(m_data.svg);
        m_drawnAtRead = m_drawn;
    }
    return *m_svg;
}

void FrameRenderer::setPackedFrames(QSet<const Frame *> frames, QSet<const Frame *> restFrames)
{
    m_packedFrames = std::move(frames);
    m_restFrames = std::move(restFrames);
    m_routineOf.clear();
    for (const Animation &a : m_data.animations)
        for (const Frame &f : a.frames)
            if (m_packedFrames.contains(&f))
                m_routineOf.insert(&f, &a);
    // A routine longer than any other (Merlin's stargaze) takes no room there.
    keepRoomForLongest();
    dropPacked();
}

void FrameRenderer::dropPacked()
{
    m_packed.clear();
    fitCache();
}

void FrameRenderer::fitCache()
{
    // The packed pictures count against the room for whole ones: the cache
    // takes no more at rest than without them.
    m_cache.setMaxCost(std::max<qsizetype>(1, m_limitKiB - m_packed.totalCost() / 1024));
}

qsizetype FrameRenderer::packedPicturesOf(const Frame &frame) const
{
    const QList<QString> keys = m_packed.keys();
    return std::count_if(keys.begin(), keys.end(), [&](const QString &key) { return frameOfKey(key) == &frame; });
}

qsizetype FrameRenderer::cachedPicturesOf(const Frame &frame) const
{
    const QList<QString> keys = m_cache.keys();
    return std::count_if(keys.begin(), keys.end(), [&](const QString &key) { return frameOfKey(key) == &frame; });
}

bool FrameRenderer::usesMouth(const Frame &frame)
{
    return !frame.mouths.isEmpty() || std::any_of(frame.parts.begin(), frame.parts.end(),
                                                  [](const PartRef &p) { return p.id == u"@mouth"; });
}

bool FrameRenderer::samePicture(const Frame &a, const Frame &b)
{
    if (&a == &b)
        return true;
    const auto samePart = [](const PartRef &p, const PartRef &q) {
        return p.id == q.id && p.dx == q.dx && p.dy == q.dy && p.rotate == q.rotate && p.cx == q.cx
               && p.cy == q.cy && p.scale == q.scale && p.sx == q.sx && p.sy == q.sy && p.skew == q.skew
               && p.opacity == q.opacity;
    };
    const auto sameImage = [](const FrameImage &p, const FrameImage &q) {
        return p.image == q.image && p.x == q.x && p.y == q.y;
    };
    const auto sameMouth = [](const MouthOverlay &p, const MouthOverlay &q) {
        return p.shape == q.shape && p.replaceTop == q.replaceTop && p.image == q.image && p.x == q.x
               && p.y == q.y;
    };
    return std::equal(a.parts.begin(), a.parts.end(), b.parts.begin(), b.parts.end(), samePart)
           && std::equal(a.images.begin(), a.images.end(), b.images.begin(), b.images.end(), sameImage)
           && std::equal(a.mouths.begin(), a.mouths.end(), b.mouths.begin(), b.mouths.end(), sameMouth);
}

PartCache *FrameRenderer::partsAt(qreal dpr)
{
    // At 1x and below the rasterizer costs least (it grows with the scale)
    // and memory is tightest: nothing is kept.
    if (dpr <= 1)
        return nullptr;
    // The budget of the scale drawn at: which parts fit is the same at each drawing.
    m_parts.setMaxBytes(qsizetype(kPartsKeptBytes * dpr * dpr));
    // Read from the frames once, at the first drawing above 1x.
    if (!m_placementsCounted) {
        m_parts.setRepeating(repeatingPlacements(m_data));
        m_placementsCounted = true;
    }
    return &m_parts;
}

QImage FrameRenderer::draw(const Frame &frame, const QString &mouth, qreal dpr)
{
    return drawFrame(svg(), m_data, frame, mouth, dpr, partsAt(dpr));
}

namespace {

// Without a compositor, half-transparent pixels would show darkened by the
// black behind them; inside the cut-out every pixel is drawn at full strength.
// Kept premultiplied (alpha is 0 or 255): it is painted as it is, without a
// conversion per paint. A picture no one else holds is converted in place.
QImage solidified(QImage image)
{
    QImage out = std::move(image);
    out.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Pixels clear or opaque, most of a picture, are decided by their alpha
    // alone. Those in between, the edges, are gathered and unpremultiplied
    // by Qt in one row, then put back at full strength.
    QList<QRgb *> between;
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0, w = out.width(); x < w; ++x) {
            const int a = qAlpha(line[x]);
            if (a < 128)
                line[x] = 0;
            else if (a < 255)
                between.append(line + x);
        }
    }
    if (between.isEmpty())
        return out;
    QImage edge(int(between.size()), 1, QImage::Format_ARGB32_Premultiplied);
    auto *row = reinterpret_cast<QRgb *>(edge.scanLine(0));
    for (qsizetype i = 0; i < between.size(); ++i)
        row[i] = *between[i];
    edge.convertTo(QImage::Format_ARGB32);
    row = reinterpret_cast<QRgb *>(edge.scanLine(0));
    for (qsizetype i = 0; i < between.size(); ++i)
        *between[i] = row[i] | 0xff000000u;
    return out;
}

// The shape of a solid picture in window pixels: each window pixel takes the
// device pixel a nearest-pixel scaling would, read straight from the alpha,
// so a large picture is not masked and scaled whole first.
QRegion solidShape(const QImage &solid, QSize windowSize)
{
    if (solid.isNull() || windowSize.isEmpty())
        return {};
    const int w = windowSize.width();
    const int h = windowSize.height();
    QImage bits(windowSize, QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    const qreal fx = qreal(solid.width()) / w;
    const qreal fy = qreal(solid.height()) / h;
    QList<int> column(w);
    for (int x = 0; x < w; ++x)
        column[x] = std::min(solid.width() - 1, int((x + 0.5) * fx));
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(solid.constScanLine(std::min(solid.height() - 1, int((y + 0.5) * fy))));
        uchar *out = bits.scanLine(y);
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[column[x]]) != 0)
                out[x >> 3] |= uchar(1u << (x & 7));
    }
    return QRegion(QBitmap::fromImage(bits));
}

} // namespace

QImage FrameRenderer::unspread(const std::function<QImage()> &draw, int pictures)
{
    m_drawn += pictures;
    // Qt's painter spreads every large enough fill over the global thread
    // pool, and waits for it: for a picture this small that is a dozen
    // wake-ups for each shape of the drawing. On one of the pool's own
    // threads it fills in place, so drawing a frame wakes one thread once.
    QThreadPool *pool = QThreadPool::globalInstance();
    QImage image;
    QSemaphore done;
    if (pool->contains(QThread::currentThread()) || !pool->tryStart([&] {
            image = draw();
            done.release();
        }))
        return draw();
    done.acquire();
    return image;
}

FrameRenderer::Picture FrameRenderer::finish(QImage image, bool solid) const
{
    Picture picture;
    picture.image = std::move(image);
    if (solid) {
        picture.image = solidified(std::move(picture.image));
        picture.shape = solidShape(picture.image, m_data.frameSize);
    }
    return picture;
}

FrameRenderer::Picture FrameRenderer::finishOver(const QImage &image, const Picture &solidBody, const QRect &area) const
{
    // Outside the area the picture is its body's: only the area is made
    // solid again, and the body's shape holds while no pixel in it turns
    // from solid to clear or back.
    if (area.isEmpty())
        return solidBody;
    const QImage part = solidified(image.copy(area));
    Picture picture{solidBody.image.copy(), solidBody.shape};
    bool sameShape = true;
    for (int y = 0; y < area.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(part.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(picture.image.scanLine(area.top() + y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            sameShape = sameShape && qAlpha(from[x]) == qAlpha(to[x]);
            to[x] = from[x];
        }
    }
    if (!sameShape)
        picture.shape = solidShape(picture.image, m_data.frameSize);
    return picture;
}

void FrameRenderer::keep(const QString &key, const Picture &picture)
{
    const qsizetype cost = std::max<qsizetype>(1, picture.image.sizeInBytes() / 1024);
    if (cost <= m_cache.maxCost())
        m_cache.insert(key, new Picture(picture), cost);
}

FrameRenderer::Picture FrameRenderer::cached(const QString &key, const std::function<Picture()> &make, qreal dpr)
{
    if (const Picture *hit = m_cache.object(key))
        return *hit;
    // Room for the longest animation at the scale the window is drawn at.
    if (const int limit = cacheLimitKiB(dpr); limit > m_limitKiB) {
        m_limitKiB = limit;
        fitCache();
    }
    Picture picture = make();
    keep(key, picture);
    return picture;
}

namespace {

// A packed picture's pixels without their runs of zeros: most of a picture
// packed over the one before it, and the clear pixels round the figure. In
// 32-bit words, [zeros][n][n pixels] over and over. Half again the size of
// zlib's, packed in a tenth of the time and unpacked at the speed of a copy:
// this is what a routine costs each time it plays.
constexpr qsizetype kZerosToSkip = 3;   // fewer cost less as pixels than as a run

QByteArray packedPixels(const QImage &image)
{
    const auto *in = reinterpret_cast<const quint32 *>(image.constBits());
    const qsizetype n = image.sizeInBytes() / 4;
    // Each run of zeros but the first is at least kZerosToSkip long and
    // costs two words: the packed pixels never outgrow the picture by more.
    QByteArray out(4 * (n + 4), Qt::Uninitialized);
    auto *to = reinterpret_cast<quint32 *>(out.data());
    qsizetype at = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype zerosFrom = i;
        while (i < n && in[i] == 0)
            ++i;
        const qsizetype from = i;
        while (i < n) {
            if (in[i] != 0) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < n && in[end] == 0 && end - i < kZerosToSkip)
                ++end;
            if (end - i >= kZerosToSkip || end == n)
                break;
            i = end;
        }
        to[at++] = quint32(from - zerosFrom);
        to[at++] = quint32(i - from);
        std::memcpy(to + at, in + from, size_t(i - from) * 4);
        at += i - from;
    }
    out.resize(4 * at);
    out.squeeze();
    return out;
}

// XORs packed pixels into image: over the picture it was packed over, or
// over a clear one. False if they do not fit it.
bool unpackPixelsInto(const QByteArray &packed, QImage &image)
{
    if (packed.size() % 4 != 0)
        return false;
    const auto *in = reinterpret_cast<const quint32 *>(packed.constData());
    const qsizetype words = packed.size() / 4;
    auto *to = reinterpret_cast<quint32 *>(image.bits());
    const qsizetype n = image.sizeInBytes() / 4;
    qsizetype at = 0;
    qsizetype i = 0;
    while (i + 2 <= words) {
        const qsizetype zeros = in[i];
        const qsizetype count = in[i + 1];
        i += 2;
        if (zeros > n - at || count > n - at - zeros || count > words - i)
            return false;
        at += zeros;
        for (qsizetype k = 0; k < count; ++k)
            to[at + k] ^= in[i + k];
        at += count;
        i += count;
    }
    return i == words;
}

// The shape's rectangles take 16 bytes each, hundreds a picture; zlib packs
// them to a fifth.
QByteArray compressed(const void *data, qsizetype bytes)
{
    QByteArray out = qCompress(static_cast<const uchar *>(data), bytes, 1);
    // It comes in a buffer the size of what was packed.
    out.squeeze();
    return out;
}

// a ^= b, pixel for pixel, both of one size and format.
void xorInto(QImage &a, const QImage &b)
{
    auto *to = reinterpret_cast<quint64 *>(a.bits());
    const auto *from = reinterpret_cast<const quint64 *>(b.constBits());
    const qsizetype words = a.sizeInBytes() / 8;
    for (qsizetype i = 0; i < words; ++i)
        to[i] ^= from[i];
    for (qsizetype i = words * 8; i < a.sizeInBytes(); ++i)
        a.bits()[i] ^= b.constBits()[i];
}

bool alike(const QImage &a, const QImage &b)
{
    return !a.isNull() && a.size() == b.size() && a.format() == b.format() && a.bytesPerLine() == b.bytesPerLine();
}

// Bounds a chain of pictures each packed over the one before.
constexpr int kUnpackDepth = 64;

} // namespace

std::optional<QImage> FrameRenderer::pictureOf(const QString &key, int depth)
{
    if (key == m_lastKey && !m_last.isNull())
        return m_last;
    if (const Picture *kept = m_cache.object(key))
        return kept->image;
    if (std::optional<Picture> p = unpack(key, depth + 1))
        return p->image;
    return std::nullopt;
}

std::optional<FrameRenderer::Picture> FrameRenderer::unpack(const QString &key, int depth)
{
    const PackedPicture *hit = depth < kUnpackDepth ? m_packed.object(key) : nullptr;
    if (!hit)
        return std::nullopt;
    const PackedPicture entry = *hit;   // what unpacking the base drops goes with it
    QImage image;
    if (!entry.base.isEmpty()) {
        const std::optional<QImage> base = pictureOf(entry.base, depth);
        if (!base || base->size() != entry.size || base->format() != QImage::Format_ARGB32_Premultiplied)
            return std::nullopt;
        image = base->copy();
    } else {
        image = QImage(entry.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
    }
    const QByteArray rects = qUncompress(entry.shape);
    if (image.isNull() || !unpackPixelsInto(entry.bits, image) || rects.size() % qsizetype(sizeof(QRect)) != 0)
        return std::nullopt;
    image.setDevicePixelRatio(entry.dpr);
    QRegion shape;
    // The rectangles as the region held them: sorted, banded, apart.
    shape.setRects(reinterpret_cast<const QRect *>(rects.constData()), int(rects.size() / qsizetype(sizeof(QRect))));
    return Picture{image, shape};
}

bool FrameRenderer::packsOver(const Frame *before, const Frame *frame) const
{
    // The rest pose stays drawn at rest, and a routine's pictures stay
    // packed: one packed over another of its own routine or over the rest
    // is unpacked from it. Over another routine's it would unpack that
    // routine's first, picture by picture.
    if (m_restFrames.contains(before))
        return true;
    const auto routine = m_routineOf.constFind(before);
    return routine != m_routineOf.cend() && routine.value() == m_routineOf.value(frame);
}

FrameRenderer::Picture FrameRenderer::packed(const Frame &frame, const QString &mouth, qreal dpr, bool solid)
{
    const QString key = pictureKey(frame, mouth, dpr, solid);
    if (std::optional<Picture> p = unpack(key, 0))
        return *p;
    // Not kept, or what it was packed over is gone: drawn and packed anew,
    // with the pictures that follow it in its routine, not packed yet, in
    // the order they show. One hand-off to the drawing thread then serves a
    // routine's first play, not two wake-ups a picture; the window's thread
    // waits for them at once, a tenth of the time its first frame shows.
    QList<const Frame *> frames{&frame};
    const Animation *routine = m_routineOf.value(&frame);
    const qint64 pixels = qint64(qCeil(m_data.frameSize.width() * dpr)) * qCeil(m_data.frameSize.height() * dpr);
    const qsizetype most = std::max<qsizetype>(1, kDrawAheadPixels / std::max<qint64>(1, pixels));
    if (routine)
        for (qsizetype i = &frame - routine->frames.constData() + 1;
             i < routine->frames.size() && frames.size() < most && frames.last()->branches.isEmpty(); ++i) {
            const Frame &next = routine->frames[i];
            if (samePicture(*frames.last(), next))
                continue;   // shown as the picture before, not drawn
            if (m_packed.contains(pictureKey(next, mouth, dpr, solid)))
                break;
            frames << &next;
        }
    // Read here, on this thread, not on the one that draws.
    QSvgRenderer &artwork = svg();
    PartCache *parts = partsAt(dpr);
    QList<QImage> images;
    unspread([&] {
        for (const Frame *f : frames)
            images << drawFrame(artwork, m_data, *f, mouth, dpr, parts);
        return QImage();
    }, int(frames.size()));
    QString beforeKey = m_lastKey;
    QImage before = m_last;
    Picture first;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const Picture picture = finish(images[i], solid);
        const QString at = i == 0 ? key : pictureKey(*frames[i], mouth, dpr, solid);
        pack(at, picture, beforeKey, before, dpr);
        if (i == 0)
            first = picture;
        beforeKey = at;
        before = picture.image;
    }
    return first;
}

void FrameRenderer::pack(const QString &key, const Picture &picture, const QString &beforeKey, const QImage &before,
                         qreal dpr)
{
    m_packed.remove(key);
    if (picture.image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    // Packed over the picture shown before it, a routine takes a sixth to a
    // tenth of the room it takes whole: from one picture to the next only
    // parts move, and what stays is runs of zeros.
    QString base;
    QImage bits = picture.image;
    if (beforeKey != key && packsOver(frameOfKey(beforeKey), frameOfKey(key)) && alike(before, bits)) {
        base = beforeKey;
        bits = bits.copy();
        xorInto(bits, before);
    }
    const QList<QRect> rects(picture.shape.begin(), picture.shape.end());
    auto *p = new PackedPicture{packedPixels(bits), compressed(rects.constData(), rects.size() * qsizetype(sizeof(QRect))),
                                base, picture.image.size(), picture.image.devicePixelRatio()};
    m_packed.setMaxCost(std::max<qsizetype>(m_packed.maxCost(), qsizetype(kPackedKeptBytes * dpr * dpr)));
    m_packed.insert(key, p, std::max<qsizetype>(1, p->bits.size() + p->shape.size()));
    fitCache();
}

QString FrameRenderer::pictureKey(const Frame &frame, const QString &mouth, qreal dpr, bool solid)
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(quintptr(&frame))
        .arg(usesMouth(frame) ? mouth : QString())
        .arg(dpr)
        .arg(solid ? 's' : 'b');
}

namespace {

// Copies part into onto with its top left at at (both 32 bits a pixel).
void paste(QImage &onto, const QImage &part, QPoint at)
{
    const qsizetype rowBytes = qsizetype(part.width()) * 4;
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(onto.scanLine(at.y() + y) + qsizetype(at.x()) * 4, part.constScanLine(y), size_t(rowBytes));
}

} // namespace

FrameRenderer::Picture FrameRenderer::withMouth(const Picture &body, const Picture &mouth, QPoint at)
{
    Picture picture{body.image.copy(), mouth.shape};
    paste(picture.image, mouth.image, at);
    return picture;
}

std::optional<FrameRenderer::Picture> FrameRenderer::renderOverBody(const Frame &frame, const QString &mouth,
                                                                     qreal dpr, bool solid)
{
    auto layers = m_layers.find({&frame, dpr});
    if (layers == m_layers.end())
        layers = m_layers.insert({&frame, dpr}, mouthLayers(svg(), m_data, frame, dpr));
    if (!layers->usable())
        return std::nullopt;
    const MouthLayers &split = *layers;
    const QString key = QStringLiteral("%1/#body/%2/").arg(quintptr(&frame)).arg(dpr);
    PartCache *parts = partsAt(dpr);
    // Read here, on this thread, not on the one that draws.
    QSvgRenderer &artwork = svg();
    const auto drawBody = [&] {
        return unspread([&] { return drawFrameParts(artwork, m_data, frame, mouth, dpr, split.body, parts); });
    };
    // A window cut to shape shows the solid body: of the plain one only the
    // area a mouth may change is kept ('a'), to draw new shapes over.
    const Picture under = solid ? cached(key + u's', [&] {
        // Made solid in a copy: the drawn picture goes, and with it the
        // painter's buffers that a painted image holds on to.
        const QImage plain = drawBody();
        if (!split.area.isEmpty())
            keep(key + u'a', Picture{plain.copy(split.area), {}});
        return finish(plain, true);
    }, dpr)
                                  : cached(key + u'b', [&] { return Picture{drawBody(), {}}; }, dpr);
    if (split.area.isEmpty())
        return under;
    const QString mouthKey = key + (solid ? u's' : u'b') + u'/' + mouth;
    if (const Picture *kept = m_mouths.object(mouthKey))
        return withMouth(under, *kept, split.area.topLeft());
    QImage below = under.image;
    if (solid) {
        // The plain area back in place on a clear picture: drawing over it
        // changes nothing outside the area, so the rest need not be the body.
        const Picture area = cached(key + u'a', [&] { return Picture{drawBody().copy(split.area), {}}; }, dpr);
        below = QImage(under.image.size(), QImage::Format_ARGB32_Premultiplied);
        below.fill(Qt::transparent);
        below.setDevicePixelRatio(dpr);
        paste(below, area.image, split.area.topLeft());
    }
    // Its shapes are too small for the painter to spread over threads.
    ++m_drawn;
    const QImage over = drawPartsOver(below, artwork, m_data, frame, mouth, split.over, parts);
    const Picture picture = solid ? finishOver(over, under, split.area) : Picture{over, {}};
    // Outside the area the picture is its body's: the area alone is kept.
    auto *kept = new Picture{picture.image.copy(split.area), picture.shape};
    m_mouths.setMaxCost(std::max<qsizetype>(m_mouths.maxCost(), qsizetype(kMouthsKeptBytes * dpr * dpr)));
    m_mouths.insert(mouthKey, kept, std::max<qsizetype>(1, kept->image.sizeInBytes()));
    return picture;
}

FrameRenderer::Picture FrameRenderer::render(const Frame &frame, const QString &mouth, qreal dpr, bool solid,
                                             bool speaking)
{
    if (speaking && usesMouth(frame))
        if (std::optional<Picture> composed = renderOverBody(frame, mouth, dpr, solid)) {
            m_lastKey.clear();
            m_last = {};
            return *composed;
        }
    const QString key = pictureKey(frame, mouth, dpr, solid);
    const auto make = [&] {
        // Read here, on this thread, not on the one that draws.
        QSvgRenderer &artwork = svg();
        PartCache *parts = partsAt(dpr);
        return finish(unspread([&] { return drawFrame(artwork, m_data, frame, mouth, dpr, parts); }), solid);
    };
    const Picture picture = m_packedFrames.contains(&frame) ? packed(frame, mouth, dpr, solid) : cached(key, make, dpr);
    m_lastKey = key;
    m_last = picture.image;
    return picture;
}

} // namespace horavox::agent
