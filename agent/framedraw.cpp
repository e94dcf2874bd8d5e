#include "agent/framedraw.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace horavox::agent {

QString mouthPartId(const CharacterData &data, const QString &shape)
{
    for (const QString &s : {shape, shape == u"wide" || shape == u"round" ? QStringLiteral("open") : QString(),
                             QStringLiteral("closed")}) {
        const auto it = data.mouth.constFind(s);
        if (!s.isEmpty() && it != data.mouth.constEnd())
            return it.value();
    }
    return {};
}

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

QImage drawFrame(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                 const QString &mouthShape, qreal dpr)
{
    const QSize px = (QSizeF(data.frameSize) * dpr).toSize();
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.scale(dpr, dpr);
    if (!frame.images.isEmpty()) {
        drawBitmaps(p, data, frame, mouthShape);
        p.end();
        image.setDevicePixelRatio(dpr);
        return image;
    }
    const QTransform base = p.transform();
    for (const PartRef &part : frame.parts) {
        const QString id = part.id == u"@mouth" ? mouthPartId(data, mouthShape) : part.id;
        if (id.isEmpty() || !svg.elementExists(id))
            continue;
        // Where the element sits in the document, its parents' transforms included.
        const QRectF bounds = svg.transformForElement(id).mapRect(svg.boundsOnElement(id));
        if (bounds.isEmpty())
            continue;
        p.save();
        p.setOpacity(std::clamp(part.opacity, 0.0, 1.0));
        p.setTransform(partTransform(part) * base);
        svg.render(&p, id, bounds);
        p.restore();
    }
    p.end();
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace horavox::agent
