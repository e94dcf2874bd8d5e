// What classic character files add to playback: animations named by the
// character's states, frames chosen by branches, exits when a request ends
// early, and sounds of their own. Our own characters take none of these paths.
#include "agent/runtimecharacter.h"

#include "agent/runtimeshared.h"
#include "agent/soundoutput.h"

#include <QRandomGenerator>


namespace horavox::agent {

namespace {

bool isClassic(const CharacterData &data)
{
    return data.format == CharacterData::Format::Classic;
}

int roll()
{
    return int(QRandomGenerator::global()->bounded(100));
}

} // namespace

const Animation *RuntimeCharacter::roleAnimation(const QString &role) const
{
    if (isClassic(m_data)) {
        static const QHash<QString, QString> states{{QStringLiteral("Show"), QStringLiteral("showing")},
                                                    {QStringLiteral("Hide"), QStringLiteral("hiding")},
                                                    {QStringLiteral("Speak"), QStringLiteral("speaking")}};
        const QList<const Animation *> list = m_data.stateAnimations(states.value(role));
        if (!list.isEmpty())
            return list.front();
    }
    return m_data.animation(role);
}

const Animation *RuntimeCharacter::classicRest() const
{
    if (!isClassic(m_data))
        return nullptr;
    const QList<const Animation *> idle = m_data.stateAnimations(QStringLiteral("idlinglevel1"));
    if (!idle.isEmpty())
        return idle.front();
    return m_data.animations.isEmpty() ? nullptr : &m_data.animations.front();
}

void RuntimeCharacter::prepareWalk(Running &r) const
{
    r.walk.reset();
    if (r.animation && isClassic(m_data))
        r.walk.emplace(*r.animation, r.clipStartMs, roll);
}

FramePosition RuntimeCharacter::animationPosition(Running &r, qint64 now) const
{
    if (!isClassic(m_data))
        return framePosition(*r.animation, clipTime(r, now), r.loop);
    // A move may change what it plays on the way.
    if (!r.walk || r.walk->animation() != r.animation)
        r.walk.emplace(*r.animation, r.clipStartMs, roll);
    r.walk->advanceTo(now);
    FramePosition pos;
    pos.index = r.walk->index();
    pos.finished = r.walk->finished();
    // Each new frame counts as a new cycle, so its sound plays again on a loop.
    pos.cycle = r.walk->steps() - 1;
    pos.nextChangeMs = (pos.finished ? now : r.walk->nextChangeMs()) - r.clipStartMs;
    return pos;
}

bool RuntimeCharacter::holdsLastFrame(const Running &r)
{
    // Speaking and moving end with the speech and the move; a classic
    // animation that has run out meanwhile holds its last frame.
    return !r.exiting && (r.request.kind == Request::Kind::Speak || r.request.kind == Request::Kind::Move);
}

void RuntimeCharacter::startExit(Running &r)
{
    if (m_gone || !m_shown || !r.walk || r.exiting || !r.animation || m_running)
        return;
    const qint64 now = m_shared->elapsedMs();
    r.walk->advanceTo(now);
    if (r.walk->finished())
        return;
    const Animation *a = r.animation;
    std::optional<FrameWalk> walk;
    const Animation *shown = a;
    if (a->transition == Animation::Transition::ExitBranches) {
        if (r.walk->exit(now))
            walk = std::move(r.walk);
    } else if (a->transition == Animation::Transition::ReturnAnimation) {
        const Animation *back = m_data.animation(a->returnAnimation);
        if (back && back != a && !back->frames.isEmpty()) {
            walk.emplace(*back, now, roll);
            walk->exitAll();
            shown = back;
        }
    }
    if (!walk)
        return;
    // Not a request of anyone's: it only brings the character to rest before
    // the next one, so it sends no signals.
    m_running.emplace();
    m_running->request = Request::make(Request::Kind::Play);
    m_running->request.animation = shown;
    m_running->animation = shown;
    m_running->exiting = true;
    m_running->startMs = now;
    m_running->clipStartMs = now;
    m_running->walk = std::move(walk);
}

void RuntimeCharacter::playFrameSound(int index)
{
    const AgentSettings &s = m_shared->settings.get();
    if (!SoundEffectsOn() || !s.soundEffects || index < 0 || index >= m_data.sounds.size())
        return;
    if (m_data.sounds[index].isEmpty())
        return;   // a sound in a codec we do not play
    m_shared->sound.playDetached(belowSpeech(m_data.sounds[index]), linearVolume(s.volume));
    Q_EMIT soundEffectPlayed(QStringLiteral("sound %1").arg(index));
}

} // namespace horavox::agent
