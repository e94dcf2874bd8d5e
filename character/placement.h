// Where the character stands beside the clock window.
#pragma once

#include <QPoint>

#include <optional>

namespace horavox::character {

struct PlacementInput
{
    // The clock window, twips, screen coordinates.
    double left = 0, top = 0, width = 0, height = 0;
    // The primary screen's width, twips.
    double screenWidth = 0;
    double twipsPerPixelX = 15, twipsPerPixelY = 15;
    // The character's frame, pixels.
    int characterWidth = 0, characterHeight = 0;
};

// The top left corner of the character's frame, in screen pixels: the frame's
// middle 800 twips right of the window (left of it when the screen has no room
// there) and 900 twips above its bottom edge. Empty when a coordinate does not
// fit a 16-bit integer.
std::optional<QPoint> placeCharacter(const PlacementInput &in);

} // namespace horavox::character
