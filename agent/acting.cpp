/*
 * Chooses what a character plays and how far along it is, from the loaded animations and plain
 * numbers. A move takes its heading first, then a plan for that heading, then the eased share of
 * the way at each moment. Idle routines are sorted into three levels once, and the quiet time then
 * selects the level that both the pick and the pause depend on. The routines are kept as pointers
 * into the character data, which must outlive them unchanged.
 */
#include "agent/acting.h"

#include "agent/framerenderer.h"

#include <algorithm>
#include <cstdlib>

namespace horavox::agent {

Heading headingOf(QPoint from, QPoint to)
{
    const QPoint d = to - from;
    // Screen y grows downwards, so a negative y is up. (-30, 30) is a tie and gives Left; no
    // movement at all gives Right.
    if (std::abs(d.x()) >= std::abs(d.y()))
        return d.x() < 0 ? Heading::Left : Heading::Right;
    return d.y() < 0 ? Heading::Up : Heading::Down;
}

QString headingName(Heading heading)
{
    switch (heading) {
    case Heading::Left: return QStringLiteral("Left");
    case Heading::Right: return QStringLiteral("Right");
    case Heading::Up: return QStringLiteral("Up");
    case Heading::Down: return QStringLiteral("Down");
    }
    return {};
}

MovePlan planMove(const CharacterData &data, Heading heading, int moveMs)
{
    MovePlan plan;
    const QString way = headingName(heading);
    // A classic file names its moving animations by state, and has no turns.
    if (data.format == CharacterData::Format::Classic) {
        // The state name is all lower case, as in "movingleft". Without such an animation the
        // search by name below is used.
        const QList<const Animation *> moving = data.stateAnimations(QStringLiteral("moving") + way.toLower());
        if (!moving.isEmpty())
            return MovePlan{nullptr, moving.front(), nullptr, 0, 0};
    }
    plan.travel = data.animation(QStringLiteral("Move") + way);
    // Without a walk for this direction the turns are left out as well, and travel may be null.
    if (!plan.travel)
        return MovePlan{nullptr, data.animation(QStringLiteral("Move")), nullptr, 0, 0};
    plan.turnStart = data.animation(QStringLiteral("Turn") + way);
    plan.turnEnd = data.animation(QStringLiteral("Turn") + way + QStringLiteral("End"));
    // Capping each turn at a quarter leaves at least half the move for travel. In a move of 2000
    // ms, a turn of 800 ms is cut to 500, while one of 300 keeps its length.
    const qint64 most = moveMs / 4;
    if (plan.turnStart)
        plan.turnMs = int(std::min<qint64>(animationDurationMs(*plan.turnStart), most));
    if (plan.turnEnd)
        plan.endMs = int(std::min<qint64>(animationDurationMs(*plan.turnEnd), most));
    return plan;
}

double easedTravel(double t, double total, double easeIn, double easeOut)
{
    if (total <= 0 || t >= total)
        return 1.0;
    if (t <= 0)
        return 0.0;
    // Neither ramp may pass the middle, so they cannot overlap, and the divisor below stays at
    // least half of total.
    easeIn = std::clamp(easeIn, 0.0, total / 2);
    easeOut = std::clamp(easeOut, 0.0, total / 2);
    // Constant acceleration in, constant deceleration out: the top speed is
    // what makes the whole way come out at 1.
    const double top = 1.0 / (total - easeIn / 2 - easeOut / 2);
    if (t < easeIn)
        return top * t * t / (2 * easeIn);
    // With total 1000 and both ramps 200, top is 1/800: the first ramp covers 0.125, and t = 500
    // gives (100 + 300) / 800 = 0.5. A ramp of 0 never reaches its own division, since t lies
    // strictly between 0 and total here.
    if (t <= total - easeOut)
        return top * (easeIn / 2 + (t - easeIn));
    const double left = total - t;
    return 1.0 - top * left * left / (2 * easeOut);
}

int idleLevelOf(const QString &animationName)
{
    // The level is the character right after "Idle": "Idle3Rest" gives 3, "Idle7" gives 1.
    if (animationName.size() > 4) {
        const QChar c = animationName.at(4);
        if (c >= u'1' && c <= u'3')
            return c.unicode() - u'0';
    }
    return 1;
}

IdleRoutines::IdleRoutines(const CharacterData &data)
{
    // A classic file names its idle animations by level in its idling states.
    if (data.format == CharacterData::Format::Classic) {
        // An animation listed twice in a level is kept once, so it is not picked more often than
        // the others.
        for (int level = 1; level <= 3; ++level)
            for (const Animation *a : data.stateAnimations(QStringLiteral("idlinglevel%1").arg(level)))
                if (!a->frames.isEmpty() && !m_levels[size_t(level - 1)].contains(a))
                    m_levels[size_t(level - 1)].append(a);
        if (!empty())
            return;
    }
    for (const Animation &a : data.animations)
        if (a.name.startsWith(QLatin1String("Idle"), Qt::CaseInsensitive) && !a.frames.isEmpty())
            m_levels[size_t(idleLevelOf(a.name) - 1)].append(&a);
}

bool IdleRoutines::empty() const
{
    return std::all_of(m_levels.begin(), m_levels.end(), [](const auto &l) { return l.isEmpty(); });
}

int IdleRoutines::levelFor(qint64 quietMs) const
{
    int level = quietMs >= kDozeAfterMs ? 3 : quietMs >= kLongerIdleAfterMs ? 2 : 1;
    // Steps down past empty levels. The result can still be an empty level 1, when only dozes
    // exist and their time has not come.
    while (level > 1 && m_levels[size_t(level - 1)].isEmpty())
        --level;
    // A character with only longer routines plays them from the start; it
    // dozes off only when the time comes.
    if (level == 1 && m_levels[0].isEmpty() && !m_levels[1].isEmpty())
        level = 2;
    return level;
}

const Animation *IdleRoutines::pick(qint64 quietMs, quint32 random) const
{
    const auto &routines = this->routines(quietMs);
    // The check for an empty list also keeps the remainder from dividing by zero. With 3 routines,
    // random 7 picks index 1.
    return routines.isEmpty() ? nullptr : routines.at(qsizetype(random % quint32(routines.size())));
}

int IdleRoutines::pauseMs(qint64 quietMs, quint32 random) const
{
    // Goes by the level found, not by the time alone: a character with only short routines keeps
    // the short pauses after a minute too. The + 1 below makes hi itself a possible result.
    const bool longer = levelFor(quietMs) >= 2;
    const int lo = longer ? kLongerIdlePauseMinMs : kIdlePauseMinMs;
    const int hi = longer ? kLongerIdlePauseMaxMs : kIdlePauseMaxMs;
    return lo + int(random % quint32(hi - lo + 1));
}

} // namespace horavox::agent
