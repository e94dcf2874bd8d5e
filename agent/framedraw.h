// Drawing one frame of a character from the parts of its SVG: the one way it
// is drawn, by the runtime and by the loader that times every frame once.
#pragma once

#include "agent/characterfile.h"

#include <QImage>

class QSvgRenderer;

namespace horavox::agent {

// The SVG id drawn for "@mouth" in the given shape ("closed", "open", ...): a
// shape the character lacks falls back to a nearby one, then to closed.
QString mouthPartId(const CharacterData &data, const QString &shape);

// The classic mouth overlay to draw for one of our mouth shapes, the nearest
// the frame has; null when it has none (or mouth is empty: not speaking).
const MouthOverlay *mouthOverlay(const Frame &frame, const QString &mouth);

// The frame at a device pixel ratio, into a fresh transparent image: SVG
// parts for our own characters, bitmaps for classic ones.
QImage drawFrame(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                 const QString &mouthShape, qreal dpr);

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
                      const QString &mouthShape, qreal dpr, const QList<qsizetype> &parts);
// The given parts drawn over a copy of below (an image from drawFrameParts).
QImage drawPartsOver(const QImage &below, QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                     const QString &mouthShape, const QList<qsizetype> &parts);

} // namespace horavox::agent
