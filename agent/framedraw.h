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

} // namespace horavox::agent
