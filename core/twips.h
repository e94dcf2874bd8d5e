// Twips: 1440 to the inch. At 96 logical pixels per inch one pixel is 15 twips.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cmath>

namespace horavox::core {

inline constexpr int kTwipsPerPixel = 15;

constexpr int toTwips(int px) { return px * kTwipsPerPixel; }
inline int toPixels(double twips) { return int(std::lround(twips / kTwipsPerPixel)); }
constexpr QPoint toTwips(const QPoint &px)
{
    return px * kTwipsPerPixel;
}
constexpr QRect toTwips(const QRect &px)
{
    return {px.x() * kTwipsPerPixel, px.y() * kTwipsPerPixel, px.width() * kTwipsPerPixel,
            px.height() * kTwipsPerPixel};
}

} // namespace horavox::core
