/*
 * Works out where a window of known size can open without covering given rectangles.
 * placeBesideClock turns the clock and the character into a preferred point and a list of
 * obstacles, and placeClearOf searches from that point. Both only compute a corner; moving the
 * window is left to the caller.
 */
#include "core/dialogplacement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace horavox::core {

namespace {
QPoint within(QPoint p, QSize frame, const QRect &area)
{
    // The inner max keeps clamp's upper bound from dropping below its lower one, which would be
    // undefined; a frame larger than the area is put at its left or top edge.
    return {std::clamp(p.x(), area.left(), std::max(area.left(), area.x() + area.width() - frame.width())),
            std::clamp(p.y(), area.top(), std::max(area.top(), area.y() + area.height() - frame.height()))};
}

bool coversAny(const QRect &window, const QList<QRect> &obstacles)
{
    return std::any_of(obstacles.begin(), obstacles.end(),
                       [&window](const QRect &o) { return o.intersects(window); });
}
} // namespace

QPoint placeClearOf(QPoint preferred, QSize frame, const QRect &area,
                    const QList<QRect> &obstacles)
{
    const QPoint start = within(preferred, frame, area);
    if (!coversAny(QRect(start, frame), obstacles))
        return start;

    // Beside each obstacle, or in line with the preferred place: every
    // combination of these columns and rows is a candidate.
    QList<int> xs{preferred.x()};
    QList<int> ys{preferred.y()};
    for (const QRect &o : obstacles) {
        xs << o.x() - kDialogGap - frame.width() << o.x() + o.width() + kDialogGap;
        ys << o.y() - kDialogGap - frame.height() << o.y() + o.height() + kDialogGap;
    }
    std::optional<QPoint> best;
    int bestDistance = std::numeric_limits<int>::max();
    for (int y : ys) {
        for (int x : xs) {
            // Clamp before testing: pulling a candidate back into the area can push it onto an
            // obstacle.
            const QPoint p = within(QPoint(x, y), frame, area);
            if (coversAny(QRect(p, frame), obstacles))
                continue;
            const int distance = std::abs(p.x() - start.x()) + std::abs(p.y() - start.y());
            if (distance < bestDistance) {
                best = p;
                bestDistance = distance;
            }
        }
    }
    return best.value_or(start);
}

QPoint placeBesideClock(const QRect &clock, QSize frame, const QRect &area,
                        const std::optional<QRect> &character)
{
    // With a clock at y 100 and 80 high, the dialog goes to 100 + 80 + 12 = 192; a frame 50 high
    // that does not fit there goes to 100 - 12 - 50 = 38.
    QPoint preferred(clock.center().x() - frame.width() / 2, clock.y() + clock.height() + kDialogGap);
    if (preferred.y() + frame.height() > area.y() + area.height())
        preferred.setY(clock.y() - kDialogGap - frame.height());
    QList<QRect> obstacles{clock};
    if (character && !character->isEmpty())
        obstacles << *character;
    return placeClearOf(preferred, frame, area, obstacles);
}

} // namespace horavox::core
