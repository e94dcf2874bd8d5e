// Where the program's small windows open: beside the clock face, and out of
// the character's way where the screen allows.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace horavox::core {

// Between a dialog and the clock or the character.
inline constexpr int kDialogGap = 12;
// Room left for a title bar, whose size is not known before a window is shown.
inline constexpr int kTitleBarAllowance = 30;

// The top left corner for a window of `frame` (title bar included) that would
// rather be at `preferred`: that point kept within `area` when the window
// there covers none of `obstacles`; otherwise the nearest place within `area`
// that covers none of them, a gap away from their edges; `preferred` (kept
// within `area`) when there is no such place.
QPoint placeClearOf(QPoint preferred, QSize frame, const QRect &area,
                    const QList<QRect> &obstacles);

// A dialog of the clock window: just below the clock face, centred on it, or
// just above it when there is no room below; within `area`, and covering
// neither the clock nor, where the area allows, the character.
QPoint placeBesideClock(const QRect &clock, QSize frame, const QRect &area,
                        const std::optional<QRect> &character);

} // namespace horavox::core
