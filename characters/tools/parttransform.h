// How a part's placement in a frame maps to a transform: move by (dx, dy),
// then rotate (clockwise) and scale about (cx, cy). The packer composes rig
// transforms into this form and the preview draws with it.
#pragma once

#include "agent/characterfile.h"

#include <QTransform>

namespace horavox::characters {

inline QTransform partTransform(const agent::PartRef &p)
{
    QTransform t;
    t.translate(p.dx, p.dy);
    t.translate(p.cx, p.cy);
    t.rotate(p.rotate);
    t.scale(p.scale, p.scale);
    t.translate(-p.cx, -p.cy);
    return t;
}

} // namespace horavox::characters
