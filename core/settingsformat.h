// How the stored text values read and write: colours, the announcement
// choice, window positions and Booleans. Plain functions, no window needed.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

namespace horavox::core {

// A label colour as it is kept and stored: an RGB colour with red in the low
// byte, or, with the top bit set, a reference to a system colour whose index
// is in the low byte.
using ColourValue = qint32;

inline constexpr ColourValue systemColour(int index)
{
    return ColourValue(quint32(0x80000000u) | quint32(index & 0xff));
}
inline constexpr ColourValue kWindowTextColour = systemColour(8); // stored "-2147483640"
inline constexpr ColourValue kWindowColour = systemColour(5);     // stored "-2147483643"

constexpr bool isSystemColour(ColourValue v) { return v < 0; }
ColourValue colourValue(const QColor &rgb);
// The palette role a system colour index stands for; nullopt for an unknown index.
std::optional<QPalette::ColorRole> systemColourRole(int index);
// The colour to paint; nullopt when the value is no colour we know.
std::optional<QColor> resolveColour(ColourValue value, const QPalette &palette);
// A stored colour: a signed decimal that is an RGB value or a known system colour.
std::optional<ColourValue> parseColour(const QString &text);
QString formatColour(ColourValue value);

// The announcement choice: which of ev15, ev30, ev60, mnu_announceoff is checked.
enum class Announce { Every15, Every30, Every60, Off, None };
// "15", "30", "60", "90"; anything else is None (nothing checked).
Announce parseAnnounce(const QString &text);
// None is stored as "15".
QString formatAnnounce(Announce choice);
// The menu item that carries the choice; empty for None.
QString announceItem(Announce choice);
// Whether a tick in this minute of the hour announces the time.
bool announcesAt(Announce choice, int minute);

// A window edge in twips, stored as the text of a single-precision number.
std::optional<float> parseSingle(const QString &text);
// Whole numbers without a decimal part.
QString formatSingle(float value);

// "True" / "False" (any case).
std::optional<bool> parseBoolean(const QString &text);
QString formatBoolean(bool value);

} // namespace horavox::core
