/*
 * Builds the program's fonts with sizes fixed in pixels, so that they do not vary with the
 * screen's reported resolution.
 */
#include "core/fonts.h"

#include <QFontDatabase>

#include <cmath>

namespace horavox::core {

namespace {
QFont sized(QFont font, double points, bool bold)
{
    // 9 points become 9 * 96 / 72 = 12 pixels.
    font.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    return font;
}
} // namespace

QFont arialFont(double points, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    // Steers Qt to another sans serif face when the named one is not installed.
    font.setStyleHint(QFont::SansSerif);
    return sized(font, points, bold);
}

QFont sansFont(double points, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    return sized(font, points, bold);
}

} // namespace horavox::core
