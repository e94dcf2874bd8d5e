// How a character acts between and around requests: which way a move goes and
// what it plays on the way (a turn, the walk, a turn back), how the window
// eases along, and which idle routine fits how long nothing has happened.
// Plain functions over the loaded file, so they are tested without windows.
#pragma once

#include "agent/characterfile.h"

#include <QPoint>

#include <algorithm>
#include <array>

namespace horavox::agent {

enum class Heading { Left, Right, Up, Down };

// The way from one point to another, by its larger part (ties go sideways).
Heading headingOf(QPoint from, QPoint to);
// "Left", "Right", "Up" or "Down".
QString headingName(Heading heading);

// What a move plays: turnStart over the first turnMs, travel (looping) in the
// middle, turnEnd over the last endMs. Each may be null. The turns are squeezed
// into at most a quarter of the move each, so the move keeps its time.
struct MovePlan
{
    const Animation *turnStart = nullptr;
    const Animation *travel = nullptr;
    const Animation *turnEnd = nullptr;
    int turnMs = 0;
    int endMs = 0;
};

// MoveLeft, TurnLeft and TurnLeftEnd (and so on) when the character has them,
// else its plain Move without turns.
MovePlan planMove(const CharacterData &data, Heading heading, int moveMs);

// The part of the way covered after t of total ms: speeding up over the first
// easeIn ms, slowing down over the last easeOut, steady between. Symmetric
// easing passes the middle at half time.
double easedTravel(double t, double total, double easeIn, double easeOut);

// Idle routines by level: 1, short, from the start; 2, longer, after a minute
// of nothing; 3, a doze, after ten minutes. "Idle2Stroke" is level 2; a name
// without a level ("IdleBlink") is level 1.
inline constexpr qint64 kLongerIdleAfterMs = 60 * 1000;
inline constexpr qint64 kDozeAfterMs = 10 * 60 * 1000;

// The pause before the next routine: short ones come every 8 to 20 s; the
// longer ones, seconds of new pictures each, about once a minute.
inline constexpr int kIdlePauseMinMs = 8000;
inline constexpr int kIdlePauseMaxMs = 20000;
inline constexpr int kLongerIdlePauseMinMs = 40000;
inline constexpr int kLongerIdlePauseMaxMs = 80000;

int idleLevelOf(const QString &animationName);

class IdleRoutines
{
public:
    explicit IdleRoutines(const CharacterData &data);

    bool empty() const;
    bool hasDoze() const { return !m_levels[2].isEmpty(); }
    // The level whose routines are due after quietMs of nothing, falling back
    // to a lower level the character has.
    int levelFor(qint64 quietMs) const;
    // One routine of that level, chosen by random (any number); null when
    // the character has none that may play yet.
    const Animation *pick(qint64 quietMs, quint32 random) const;
    // The pause before the next routine after quietMs, chosen by random
    // (any number) within the range of the level then due.
    int pauseMs(qint64 quietMs, quint32 random) const;
    // The routines pick chooses from after quietMs.
    const QList<const Animation *> &routines(qint64 quietMs) const { return m_levels[size_t(levelFor(quietMs) - 1)]; }
    // The routines of one level, 1 to 3.
    const QList<const Animation *> &level(int level) const { return m_levels[size_t(std::clamp(level, 1, 3) - 1)]; }

private:
    std::array<QList<const Animation *>, 3> m_levels;
};

} // namespace horavox::agent
