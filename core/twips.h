// Twips: 1440 to the inch. At 96 logical pixels per inch one pixel is 15 twips.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <climits>
#include <cmath>

namespace horavox::core {

inline constexpr int kTwipsPerPixel = 15;
// The farthest a window position may go, in pixels: its twips still fit an int.
inline constexpr int kMaxPixelCoordinate = INT_MAX / kTwipsPerPixel;

// Stored positions can be any number: the arithmetic is done in 64 bits (or
// doubles) and the result clamped, never overflowing.
constexpr int toTwips(int px)
{
    return int(std::clamp<long long>(static_cast<long long>(px) * kTwipsPerPixel, INT_MIN, INT_MAX));
}
inline int toPixels(double twips)
{
    if (std::isnan(twips))
        return 0;
    const double px = std::round(twips / kTwipsPerPixel);
    return int(std::clamp<double>(px, -kMaxPixelCoordinate, kMaxPixelCoordinate));
}
constexpr QPoint toTwips(const QPoint &px)
{
    return {toTwips(px.x()), toTwips(px.y())};
}
constexpr QRect toTwips(const QRect &px)
{
    return {toTwips(px.x()), toTwips(px.y()), toTwips(px.width()), toTwips(px.height())};
}

} // namespace horavox::core
