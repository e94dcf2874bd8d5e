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

// The frame at a device pixel ratio, into a fresh transparent image.
QImage drawFrame(QSvgRenderer &svg, const CharacterData &data, const Frame &frame,
                 const QString &mouthShape, qreal dpr);

} // namespace horavox::agent
