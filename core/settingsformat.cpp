/*
 * Turns stored setting texts into typed values and back. The optional-returning parsers give
 * nullopt for text they cannot use, leaving the choice of a substitute to the caller, while
 * parseAnnounce falls back to None. For colours the functions build on one another: parseColour
 * accepts just what resolveColour can paint, and resolveColour looks system colours up through
 * systemColourRole. None of them keeps state, so they may be called in any order.
 */
#include "core/settingsformat.h"

#include "core/menunames.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace horavox::core {

// Packs red lowest and blue highest, the reverse of QRgb: pure red gives 255, pure blue 16711680.
// Alpha is dropped, so the result is never negative and cannot be mistaken for a system colour.
ColourValue colourValue(const QColor &rgb)
{
    const QColor c = rgb.toRgb();
    return ColourValue(c.red() | (c.green() << 8) | (c.blue() << 16));
}

std::optional<QPalette::ColorRole> systemColourRole(int index)
{
    // The classic system colour indices and the palette roles that play their part here.
    static constexpr std::array<QPalette::ColorRole, 25> roles = {
        QPalette::Button,          // 0 scroll bar
        QPalette::Window,          // 1 desktop
        QPalette::Highlight,       // 2 active caption
        QPalette::Mid,             // 3 inactive caption
        QPalette::Window,          // 4 menu
        QPalette::Base,            // 5 window
        QPalette::Shadow,          // 6 window frame
        QPalette::WindowText,      // 7 menu text
        QPalette::Text,            // 8 window text
        QPalette::HighlightedText, // 9 caption text
        QPalette::Window,          // 10 active border
        QPalette::Window,          // 11 inactive border
        QPalette::Dark,            // 12 application workspace
        QPalette::Highlight,       // 13 highlight
        QPalette::HighlightedText, // 14 highlighted text
        QPalette::Button,          // 15 button face
        QPalette::Dark,            // 16 button shadow
        QPalette::PlaceholderText, // 17 grey text
        QPalette::ButtonText,      // 18 button text
        QPalette::Light,           // 19 inactive caption text
        QPalette::Light,           // 20 button highlight
        QPalette::Shadow,          // 21 3D dark shadow
        QPalette::Midlight,        // 22 3D light
        QPalette::ToolTipText,     // 23 info text
        QPalette::ToolTipBase,     // 24 info background
    };
    // The table position is the system index, so rows must keep their order; 25 and above have no
    // role.
    if (index < 0 || index >= int(roles.size()))
        return std::nullopt;
    return roles[size_t(index)];
}

std::optional<QColor> resolveColour(ColourValue value, const QPalette &palette)
{
    if (isSystemColour(value)) {
        // Between the top bit and the index byte everything must be zero. -2147483640 is
        // 0x80000008 and passes with index 8, the Text role; -1 is 0xffffffff and is refused.
        if ((quint32(value) & 0x7fffff00u) != 0)
            return std::nullopt;
        const auto role = systemColourRole(int(value & 0xff));
        if (!role)
            return std::nullopt;
        // The Active group is named so that the colour does not change when the window loses
        // focus.
        return palette.color(QPalette::Active, *role);
    }
    // RGB uses 24 bits, so 16777216 is already too large.
    if (value > 0xffffff)
        return std::nullopt;
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

std::optional<ColourValue> parseColour(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // The default palette serves only to test that the value resolves. The number itself is
    // returned, so a system colour still follows the palette passed in when it is painted. Text
    // outside the signed 32-bit range has already failed in toInt.
    if (!ok || !resolveColour(v, QPalette()))
        return std::nullopt;
    return v;
}

QString formatColour(ColourValue value)
{
    return QString::number(value);
}

Announce parseAnnounce(const QString &text)
{
    // The match is exact, without trimming: " 15" gives None.
    if (text == u"15")
        return Announce::Every15;
    if (text == u"30")
        return Announce::Every30;
    if (text == u"60")
        return Announce::Every60;
    if (text == u"90")
        return Announce::Off;
    return Announce::None;
}

// Every15 and None share one text, so a None that is stored comes back as Every15.
QString formatAnnounce(Announce choice)
{
    switch (choice) {
    case Announce::Every30: return QStringLiteral("30");
    case Announce::Every60: return QStringLiteral("60");
    case Announce::Off: return QStringLiteral("90");
    case Announce::Every15:
    case Announce::None: break;
    }
    return QStringLiteral("15");
}

QString announceItem(Announce choice)
{
    switch (choice) {
    case Announce::Every15: return menuitem::ev15;
    case Announce::Every30: return menuitem::ev30;
    case Announce::Every60: return menuitem::ev60;
    case Announce::Off: return menuitem::mnu_announceoff;
    case Announce::None: break;
    }
    return {};
}

// Expects a minute from 0 to 59. At 45, Every15 announces (45 % 15 is 0) but Every30 does not (45
// % 30 is 15).
bool announcesAt(Announce choice, int minute)
{
    switch (choice) {
    case Announce::Every15: return minute % 15 == 0;
    case Announce::Every30: return minute % 30 == 0;
    case Announce::Every60: return minute == 0;
    case Announce::Off:
    case Announce::None: break;
    }
    return false;
}

std::optional<float> parseSingle(const QString &text)
{
    bool ok = false;
    // The C locale keeps the decimal point a dot whatever the user's locale. Texts such as "inf"
    // and "nan" can convert successfully, hence the finite test after it.
    const float v = QLocale::c().toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString formatSingle(float value)
{
    // The bound keeps the cast to qint64 in range. 120.0 becomes "120" and 1.5 goes on to "1.5";
    // larger numbers take the general form, so 1e9 gives "1e+09".
    if (value == std::trunc(value) && std::fabs(value) < 1e9f)
        return QString::number(qint64(value));
    return QString::number(double(value), 'g', 7);
}

std::optional<bool> parseBoolean(const QString &text)
{
    // Spaces around the word are allowed, but numbers are not: " true " is true, "1" is nullopt.
    const QString t = text.trimmed();
    if (t.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

QString formatBoolean(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace horavox::core
