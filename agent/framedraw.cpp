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

QImage drawFrame(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                 const QString &mouthShape, qreal dpr)
{
    const QSize px = (QSizeF(data.frameSize) * dpr).toSize();
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.scale(dpr, dpr);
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
