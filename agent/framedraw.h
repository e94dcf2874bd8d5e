// Drawing one frame of a character from the parts of its SVG: the one way it
// is drawn, by the runtime and by the loader that times every frame once.
#pragma once

#include "agent/characterfile.h"

#include <QCache>
#include <QImage>
#include <QSet>

class QSvgRenderer;

namespace horavox::agent {

// The SVG id drawn for "@mouth" in the given shape ("closed", "open", ...): a
// shape the character lacks falls back to a nearby one, then to closed.
QString mouthPartId(const CharacterData &data, const QString &shape);

// The classic mouth overlay to draw for one of our mouth shapes, the nearest
// the frame has; null when it has none (or mouth is empty: not speaking).
const MouthOverlay *mouthOverlay(const Frame &frame, const QString &mouth);

// Parts that come back, kept drawn at device pixels. Above 1x a placement
// that the character's frames make more than once (the same part with the
// same transform) is drawn as one image and blended whole, kept from its
// first drawing and copied in when placed so again at the same scale; the
// oldest go first past the byte budget. Every other part is drawn shape by
// shape. Which way a part is drawn depends on its placement alone, so a frame
// comes out the same whatever was drawn before it.
class PartCache
{
public:
    explicit PartCache(qsizetype maxBytes = 0) { setMaxBytes(maxBytes); }
    void setMaxBytes(qsizetype maxBytes) { m_parts.setMaxCost(maxBytes); }
    qsizetype maxBytes() const { return m_parts.maxCost(); }
    qsizetype bytes() const { return m_parts.totalCost(); }
    qsizetype count() const { return m_parts.count(); }
    qsizetype hits() const { return m_hits; }
    void clear() { m_parts.clear(); }

    struct Key
    {
        QString id;
        double m11, m12, m21, m22, dx, dy;  // its transform to device pixels
        bool operator==(const Key &) const = default;
    };
    struct Drawn
    {
        QImage image;
        QPoint at;  // where the image goes, device pixels
    };
    // The placements drawn whole: a part's id (as the frame names it) and its
    // transform within the frame, at no scale (see placementKey).
    void setRepeating(QSet<Key> placements) { m_repeating = std::move(placements); }
    qsizetype repeating() const { return m_repeating.size(); }
    bool repeats(const Key &placement) const { return m_repeating.contains(placement); }
    // The kept drawing, or null.
    const Drawn *find(const Key &key);
    void insert(const Key &key, Drawn drawn);

private:
    QCache<Key, Drawn> m_parts;       // cost in bytes
    QSet<Key> m_repeating;
    qsizetype m_hits = 0;
};
size_t qHash(const PartCache::Key &key, size_t seed = 0);
PartCache::Key placementKey(const PartRef &part);
// The placements that the character's frames, all animations together, make
// more than once.
QSet<PartCache::Key> repeatingPlacements(const CharacterData &data);

// The frame at a device pixel ratio, into a fresh transparent image: SVG
// parts for our own characters, bitmaps for classic ones. With parts, the
// placements that repeat are drawn whole, copied in when kept.
QImage drawFrame(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                 const QString &mouthShape, qreal dpr, PartCache *parts = nullptr);

// A speaking frame in two layers, so that a new mouth shape costs only the
// mouth: the body holds every part that no mouth shape touches, drawn once;
// over it go the mouth and the parts that cover it, in their order. Drawn
// over a copy of the body, they give the very pixels of drawFrame.
struct MouthLayers
{
    QList<qsizetype> body;   // indices into Frame::parts
    QList<qsizetype> over;
    QRect area;              // device pixels: all that drawing over the body may change
    bool usable() const { return !over.isEmpty(); }
};
// Empty (not usable) for a frame without SVG parts or without a mouth.
MouthLayers mouthLayers(QSvgRenderer &svg, const CharacterData &data, const Frame &frame, qreal dpr);
// The given parts only (in their order), into a fresh transparent image.
QImage drawFrameParts(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                      const QString &mouthShape, qreal dpr, const QList<qsizetype> &parts,
                      PartCache *kept = nullptr);
// The given parts drawn over a copy of below (an image from drawFrameParts).
QImage drawPartsOver(const QImage &below, QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                     const QString &mouthShape, const QList<qsizetype> &parts, PartCache *kept = nullptr);

} // namespace horavox::agent
