// The program icon: a white clock face with black marks and hands and a red
// second hand. One picture for the clock window, the tray and the splash.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace horavox::character {

// Resource path of the SVG source.
QString programIconPath();
// The icon in the sizes windows and trays use, 16 to 64 pixels.
QIcon programIcon();
// The picture rendered square at size x size device-independent pixels, with
// a transparent background; devicePixelRatio is applied when given.
QPixmap programPixmap(int size, qreal devicePixelRatio = 1.0);

} // namespace horavox::character
