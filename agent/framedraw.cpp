#include "agent/framedraw.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace horavox::agent {

const PartCache::Drawn *PartCache::find(const Key &key)
{
    const Drawn *kept = m_parts.object(key);
    m_hits += kept ? 1 : 0;
    return kept;
}

void PartCache::insert(const Key &key, Drawn drawn)
{
    const qsizetype cost = std::max<qsizetype>(1, drawn.image.sizeInBytes());
    m_parts.insert(key, new Drawn(std::move(drawn)), cost);
}

size_t qHash(const PartCache::Key &key, size_t seed)
{
    return qHashMulti(seed, key.id, key.m11, key.m12, key.m21, key.m22, key.dx, key.dy);
}

namespace {

PartCache::Key keyOf(const QString &id, const QTransform &t)
{
    return {id, t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

} // namespace

PartCache::Key placementKey(const PartRef &part)
{
    return keyOf(part.id, partTransform(part));
}

QSet<PartCache::Key> repeatingPlacements(const CharacterData &data)
{
    QSet<PartCache::Key> once;
    QSet<PartCache::Key> again;
    for (const Animation &a : data.animations)
        for (const Frame &f : a.frames)
            for (const PartRef &part : f.parts) {
                PartCache::Key key = placementKey(part);
                if (!again.contains(key) && !once.remove(key))
                    once.insert(std::move(key));
                else
                    again.insert(std::move(key));
            }
    return again;
}

QString mouthPartId(const CharacterData &data, const QString &shape)
{
    // A character with only "open" and "closed" tries wide, open, closed for "wide", and gets the
    // open artwork. Other shapes leave the middle entry empty, and the check below skips it.
    for (const QString &s : {shape, shape == u"wide" || shape == u"round" ? QStringLiteral("open") : QString(),
                             QStringLiteral("closed")}) {
        const auto it = data.mouth.constFind(s);
        if (!s.isEmpty() && it != data.mouth.constEnd())
            return it.value();
    }
    return {};
}

// The result points into frame.mouths, so it holds only while that list is left unchanged.
const MouthOverlay *mouthOverlay(const Frame &frame, const QString &mouth)
{
    if (mouth.isEmpty() || frame.mouths.isEmpty())
        return nullptr;
    using M = ClassicMouth;
    // Our shapes in order of preference among the classic ones.
    QList<M> wanted;
    if (mouth == u"open")
        wanted = {M::Medium, M::WideOpen1, M::WideOpen2, M::Narrow};
    else if (mouth == u"wide")
        wanted = {M::WideOpen2, M::WideOpen1, M::WideOpen3, M::WideOpen4, M::Medium};
    else if (mouth == u"round")
        wanted = {M::Narrow, M::Medium, M::WideOpen1};
    // Closed ends each list, also for a shape not named above. The outer loop runs over the
    // preferences, so a frame listing Closed before Narrow still gives Narrow for "open".
    wanted << M::Closed;
    for (M shape : wanted)
        for (const MouthOverlay &m : frame.mouths)
            if (m.shape == shape)
                return &m;
    return nullptr;
}

namespace {

// Classic frames: bitmaps, with the mouth overlay for the shape while speaking.
void drawBitmaps(QPainter &p, const CharacterData &data, const Frame &frame, const QString &mouth)
{
    const MouthOverlay *overlay = mouthOverlay(frame, mouth);
    const auto image = [&](int index) -> const QImage * {
        return index >= 0 && index < data.images.size() ? &data.images[index] : nullptr;
    };
    // The first image is on top: drawn last.
    for (qsizetype i = frame.images.size() - 1; i >= 0; --i) {
        // Index 0 comes last in this loop, so stopping here leaves out the top image alone.
        if (i == 0 && overlay && overlay->replaceTop)
            break;
        if (const QImage *img = image(frame.images[i].image))
            p.drawImage(QPoint(frame.images[i].x, frame.images[i].y), *img);
    }
    if (overlay)
        if (const QImage *img = image(overlay->image))
            p.drawImage(QPoint(overlay->x, overlay->y), *img);
}

} // namespace

namespace {

// Where a part's artwork lies in the document, its parents' transforms included.
QRectF documentBounds(QSvgRenderer &svg, const QString &id)
{
    if (id.isEmpty() || !svg.elementExists(id))
        return {};
    return svg.transformForElement(id).mapRect(svg.boundsOnElement(id));
}

// Every frame is drawn by these same painter calls, whole or in layers, so
// that the layers add up to the whole picture bit for bit.
void beginPainting(QPainter &p, qreal dpr)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.scale(dpr, dpr);
}

// How far strokes and antialiasing may reach past a part's bounds, in device pixels.
constexpr int kPartMargin = 3;

void drawImageAt(QPainter &p, QPoint at, const QImage &image)
{
    p.save();
    p.resetTransform();
    p.drawImage(at, image);
    p.restore();
}

void drawPart(QPainter &p, QSvgRenderer &svg, const CharacterData &data, const PartRef &part,
              const QString &mouthShape, const QTransform &base, PartCache *cache)
{
    const QString id = part.id == u"@mouth" ? mouthPartId(data, mouthShape) : part.id;
    const QRectF bounds = documentBounds(svg, id);
    if (bounds.isEmpty())
        return;
    const qreal opacity = std::clamp(qreal(part.opacity), 0.0, 1.0);
    const QTransform own = partTransform(part);
    const QTransform t = own * base;
    // Half-transparent parts are left out: their shapes are each blended at
    // that opacity, which a kept drawing of them blended whole is not.
    if (cache && opacity == 1.0 && cache->repeats(keyOf(part.id, own))) {
        const PartCache::Key key = keyOf(id, t);
        if (const PartCache::Drawn *kept = cache->find(key)) {
            drawImageAt(p, kept->at, kept->image);
            return;
        }
        // Drawn at the very device pixels it takes in the frame, the frame's
        // edge cutting it alike, so that it is the same drawing.
        const QRect area = t.mapRect(bounds).toAlignedRect().adjusted(-kPartMargin, -kPartMargin, kPartMargin,
                                                                       kPartMargin)
                           & QRect(0, 0, p.device()->width(), p.device()->height());
        if (!area.isEmpty() && qsizetype(area.width()) * area.height() * 4 <= cache->maxBytes() / 4) {
            QImage image(area.right() + 1, area.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter q(&image);
            q.setRenderHints(p.renderHints());
            q.setTransform(t);
            svg.render(&q, id, bounds);
            q.end();
            image = image.copy(area);
            drawImageAt(p, area.topLeft(), image);
            cache->insert(key, {std::move(image), area.topLeft()});
            return;
        }
    }
    p.save();
    p.setOpacity(opacity);
    p.setTransform(t);
    svg.render(&p, id, bounds);
    p.restore();
}

QImage blank(const CharacterData &data, qreal dpr)
{
    QImage image((QSizeF(data.frameSize) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage drawFrame(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                 const QString &mouthShape, qreal dpr, PartCache *parts)
{
    QImage image = blank(data, dpr);
    QPainter p(&image);
    beginPainting(p, dpr);
    if (!frame.images.isEmpty()) {
        drawBitmaps(p, data, frame, mouthShape);
    } else {
        const QTransform base = p.transform();
        for (const PartRef &part : frame.parts)
            drawPart(p, svg, data, part, mouthShape, base, parts);
    }
    p.end();
    image.setDevicePixelRatio(dpr);
    return image;
}

MouthLayers mouthLayers(QSvgRenderer &svg, const CharacterData &data, const Frame &frame, qreal dpr)
{
    MouthLayers layers;
    if (!frame.images.isEmpty() || data.mouth.isEmpty())
        return layers;
    // The bounds hold the stroke; antialiasing reaches into the pixel beyond.
    constexpr qreal kMargin = 1.5;
    const QTransform base = QTransform::fromScale(dpr, dpr);
    QList<QRectF> mouthIds;
    // Bounds of all mouth shapes are gathered, not just one, so the split holds whichever shape is
    // drawn later.
    for (const QString &id : data.mouth)
        if (const QRectF b = documentBounds(svg, id); !b.isEmpty())
            mouthIds.append(b);
    // The device pixels that what is drawn over the body may change: a part
    // drawn after the first mouth goes over the body when it touches them.
    QList<QRectF> touched;
    const auto place = [&](const PartRef &part, const QRectF &bounds) {
        return (partTransform(part) * base).mapRect(bounds).adjusted(-kMargin, -kMargin, kMargin, kMargin);
    };
    // Order decides: with face, @mouth, a moustache touching the mouth and a hat apart from it,
    // body gets 0 and 3, over gets 1 and 2. A part before the first mouth finds touched empty and
    // stays in the body.
    for (qsizetype i = 0; i < frame.parts.size(); ++i) {
        const PartRef &part = frame.parts[i];
        if (part.id == u"@mouth") {
            for (const QRectF &b : mouthIds)
                touched.append(place(part, b));
            layers.over.append(i);
            continue;
        }
        const QRectF bounds = documentBounds(svg, part.id);
        const QRectF at = bounds.isEmpty() ? QRectF() : place(part, bounds);
        const bool covers = !at.isEmpty() && std::any_of(touched.begin(), touched.end(),
                                                         [&](const QRectF &r) { return r.intersects(at); });
        if (covers) {
            // A later part that overlaps only this one must go over too, or it would end up
            // beneath it.
            touched.append(at);
            layers.over.append(i);
        } else {
            layers.body.append(i);
        }
    }
    QRectF area;
    for (const QRectF &r : std::as_const(touched))
        area |= r;
    // Rounded outwards so partly touched pixels count, then cut to the size blank() gives, so the
    // area stays inside the image.
    layers.area = area.toAlignedRect() & QRect(QPoint(), (QSizeF(data.frameSize) * dpr).toSize());
    return layers;
}

namespace {

// Paints the given parts into image (device pixels while it is painted).
QImage paintParts(QImage image, qreal dpr, QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                  const QString &mouthShape, const QList<qsizetype> &parts, PartCache *kept)
{
    image.setDevicePixelRatio(1);
    QPainter p(&image);
    beginPainting(p, dpr);
    const QTransform base = p.transform();
    for (qsizetype i : parts)
        drawPart(p, svg, data, frame.parts[i], mouthShape, base, kept);
    p.end();
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

QImage drawFrameParts(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                      const QString &mouthShape, qreal dpr, const QList<qsizetype> &parts, PartCache *kept)
{
    return paintParts(blank(data, dpr), dpr, svg, data, frame, mouthShape, parts, kept);
}

QImage drawPartsOver(const QImage &below, QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                     const QString &mouthShape, const QList<qsizetype> &parts, PartCache *kept)
{
    return paintParts(below.copy(), below.devicePixelRatio(), svg, data, frame, mouthShape, parts, kept);
}

} // namespace horavox::agent
