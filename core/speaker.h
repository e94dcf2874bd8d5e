// say: the speaking pipeline. Every utterance but the greeting and the
// arrival words goes through it: quiet hours, stop, show, speak, the next
// gesture of the rotation, and hiding again when hide-after-talking is set.
#pragma once

#include "agent/agent.h"
#include "core/clock.h"

#include <QString>

namespace horavox::core {

class ClockState;

class Speaker
{
public:
    // The silence caption and the hide flag are read from state at each call.
    Speaker(const Clock &clock, const ClockState &state);

    // The character through which the clock speaks; null until one is set.
    agent::CharacterPtr currentcharacter() const { return m_currentCharacter; }
    void setCurrentCharacter(agent::CharacterPtr character);

    // 1 to 9: the gesture of the next utterance.
    int nextgesture() const { return m_nextGesture; }

    void say(const QString &talk);

private:
    const Clock &m_clock;
    const ClockState &m_state;
    agent::CharacterPtr m_currentCharacter;
    int m_nextGesture = 1;
};

} // namespace horavox::core
