/*
 * Works out the character's corner in twips, converts it to pixels and rounds last, so that no
 * precision is lost on the way.
 */
#include "placement.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace horavox::character {

namespace {
// Halves go to the even neighbour, as std::nearbyint does in the default mode.
std::optional<int> toInt16(double v)
{
    const double r = std::nearbyint(v);
    // Infinity or NaN, as from a zero twips-per-pixel value, is rejected before the cast, which
    // would be undefined for them.
    if (!std::isfinite(r) || r < std::numeric_limits<std::int16_t>::min()
        || r > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<int>(r);
}
} // namespace

std::optional<QPoint> placeCharacter(const PlacementInput &in)
{
    constexpr double beside = 800;
    constexpr double above = 900;
    const double halfW = in.characterWidth / 2.0;
    const double halfH = in.characterHeight / 2.0;
    const double rightEdge = in.left + in.width + beside;
    // On a screen 28800 twips wide with a 128 pixel character, a window at 3000 of width 3000
    // gives 6800 / 15 - 64, rounded to 389. One at 26000 of width 2000 reaches exactly 28800,
    // which is not less, so the left side gives 25200 / 15 - 64 = 1616.
    const double x = rightEdge < in.screenWidth ? rightEdge / in.twipsPerPixelX - halfW
                                                : (in.left - beside) / in.twipsPerPixelX - halfW;
    const double y = (in.top + in.height - above) / in.twipsPerPixelY - halfH;
    const auto ix = toInt16(x);
    const auto iy = toInt16(y);
    if (!ix || !iy)
        return std::nullopt;
    return QPoint(*ix, *iy);
}

} // namespace horavox::character
