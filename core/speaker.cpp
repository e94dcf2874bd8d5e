/*
 * Makes the current character speak and gesture, with the clock and its settings deciding whether
 * it may talk and whether it hides afterwards.
 */
#include "core/speaker.h"

#include "core/clockstate.h"
#include "core/phrases.h"

namespace horavox::core {

Speaker::Speaker(const Clock &clock, const ClockState &state) : m_clock(clock), m_state(state) {}

void Speaker::setCurrentCharacter(agent::CharacterPtr character)
{
    m_currentCharacter = std::move(character);
}

void Speaker::say(const QString &talk)
{
    // Returning here leaves the gesture rotation where it was.
    if (isQuietTime(m_state.silenceCaption(), m_clock.now().time().hour()))
        return;
    // Each request that fails is skipped; the others still run.
    const agent::CharacterPtr c = m_currentCharacter;
    if (c) {
        c->Stop();
        c->Show();
        c->Speak(talk);
        c->Play(gestureFor(m_nextGesture));
    }
    // Moves on even when no character is set.
    m_nextGesture = advanceGesture(m_nextGesture);
    if (c && m_state.hideAfterTalking())
        c->Hide();
}

} // namespace horavox::core
