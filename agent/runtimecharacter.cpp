#include "agent/runtimecharacter.h"

#include "agent/accessibility.h"
#include "agent/balloon.h"
#include "agent/characterwindow.h"
#include "agent/desktop.h"
#include "agent/runtimeshared.h"
#include "agent/soundoutput.h"
#include "agent/voicecontrol.h"

#include <QGuiApplication>
#include <QMenu>
#include <QRandomGenerator>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace horavox::agent {

namespace {
constexpr int kMoveFrameMs = 33;         // about 30 frames a second while moving
constexpr int kSqueezedFrameMs = 70;     // a squeezed turn changes its picture at most this often
constexpr int kSpeechMinWaitMs = 10;     // while speaking, wake for each word and mouth shape
constexpr int kSpeechPollMs = 100;       // and at least this often
// While speaking, a mouth shape, word or frame due within this long of a new
// picture shows with it, early: one picture instead of two in quick
// succession. A mouth a little ahead of its sound looks right; one behind
// it does not, so nothing is ever shown late.
constexpr int kSpeechLeadMs = 40;
constexpr int kBalloonLingerMs = 1200;   // the balloon stays this long after the last word
constexpr int kSpeechPadMs = 250;        // silence after speech: the sink idles before it is heard
constexpr int kSpeechGraceMs = 5000;     // a sound output that stalls cannot hold the queue
constexpr int kSynthesisLimitMs = 60000; // nor can a speech thread that never answers
// After this long at rest the frame cache keeps only the pictures of rest.
constexpr qint64 kTrimAfterQuietMs = 30000;

// The available areas of all screens, where a character is kept.
QList<QRect> availableAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}
} // namespace

QString Request::describe() const
{
    switch (kind) {
    case Kind::Show: return QStringLiteral("Show");
    case Kind::Hide: return QStringLiteral("Hide");
    case Kind::Speak: return QStringLiteral("Speak ") + text;
    case Kind::Play: return QStringLiteral("Play ") + (animation ? animation->name : QString());
    case Kind::Move: return QStringLiteral("MoveTo %1,%2").arg(target.x()).arg(target.y());
    }
    return {};
}

QPoint keepOnScreen(QPoint topLeft, QSize frame, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return topLeft;
    // The screen the frame's middle is on, else the one nearest to it.
    const QPoint middle = topLeft + QPoint(frame.width() / 2, frame.height() / 2);
    QRect area = screens.front();
    qint64 best = -1;
    for (const QRect &s : screens) {
        const QPoint d = middle - QPoint(std::clamp(middle.x(), s.left(), s.right()),
                                         std::clamp(middle.y(), s.top(), s.bottom()));
        const qint64 dist = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (best < 0 || dist < best) {
            best = dist;
            area = s;
        }
    }
    return {std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
            std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()))};
}

int defaultMoveMs(double distancePx)
{
    // About 400 pixels a second, never a blink and never a crawl.
    return std::clamp(int(std::lround(distancePx * 1000.0 / 400.0)), 300, 2000);
}

RuntimeCharacter::RuntimeCharacter(const QString &id, CharacterData data, std::shared_ptr<RuntimeShared> shared)
    : Character(id), m_data(std::move(data)), m_shared(std::move(shared)), m_renderer(m_data), m_idle(m_data)
{
    // The renderer draws from the artwork the loader read; held by it alone,
    // it can be let go at rest.
    m_data.renderer.reset();
    // The short and longer routines come back every few seconds for the
    // first ten minutes of quiet: drawn once, kept packed. A doze loops on
    // for the rest of the day and is kept whole while it plays.
    QSet<const Frame *> packed;
    for (int level = 1; level <= 2; ++level)
        for (const Animation *a : m_idle.level(level))
            if (!m_idle.level(3).contains(a))
                for (const Frame &f : a->frames)
                    packed.insert(&f);
    m_renderer.setPackedFrames(std::move(packed), restFrames());
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &RuntimeCharacter::advance);
    m_balloonTimer.setSingleShot(true);
    connect(&m_balloonTimer, &QTimer::timeout, this, &RuntimeCharacter::closeBalloon);
    connect(&m_shared->settings, &SettingsHolder::changed, this, &RuntimeCharacter::settingsChanged);
    connect(m_shared->speech.get(), &SpeechService::streamStarted, this, &RuntimeCharacter::streamStarted);
    connect(&m_shared->compositor, &CompositorWatch::changed, this, [this] {
        if (m_shown)
            followCompositor();
    });
    m_listenAnimation = m_data.animation(QStringLiteral("Listening"));
    if (m_shared->voice) {
        m_shared->voice->add(this);
        Commands().setChangeHandler([this] { m_shared->voice->commandsChanged(); });
    }

    // Until told otherwise, the character stands near the bottom right of the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_pos = area.bottomRight() - QPoint(Width() + 48, Height() + 48);
    }
}

RuntimeCharacter::~RuntimeCharacter()
{
    if (m_shared->voice)
        m_shared->voice->remove(this);
    if (m_running && m_running->playback)
        m_running->playback->stop();
}

const Animation *RuntimeCharacter::rest() const
{
    if (const Animation *a = m_data.animation(QStringLiteral("RestPose")))
        return a;
    return classicRest();
}

QSet<const Frame *> RuntimeCharacter::restFrames() const
{
    QSet<const Frame *> frames;
    if (const Animation *a = rest())
        for (const Frame &f : a->frames)
            frames.insert(&f);
    return frames;
}

QString RuntimeCharacter::animationName() const
{
    return m_running && m_running->animation ? m_running->animation->name : QString();
}

// --- Requests -------------------------------------------------------------------

Status RuntimeCharacter::enqueue(Request request)
{
    m_queue.push_back(std::move(request));
    m_working = true;
    // An idle animation gives way to real work at once.
    if (m_running && m_running->idle)
        end(true);
    if (!m_tick.isActive() || m_tick.remainingTime() > 0)
        m_tick.start(0);
    return {};
}

Status RuntimeCharacter::doShow() { return enqueue(Request::make(Request::Kind::Show)); }
Status RuntimeCharacter::doHide() { return enqueue(Request::make(Request::Kind::Hide)); }

Status RuntimeCharacter::doSpeak(const QString &text)
{
    Request r = Request::make(Request::Kind::Speak);
    r.text = text;
    return enqueue(std::move(r));
}

Status RuntimeCharacter::doPlay(const QString &animation)
{
    const Animation *a = m_data.animation(animation);
    if (!a)
        return Status::failure(QStringLiteral("%1 has no animation \"%2\"").arg(m_data.name, animation));
    Request r = Request::make(Request::Kind::Play);
    r.animation = a;
    return enqueue(std::move(r));
}

Status RuntimeCharacter::doMoveTo(int x, int y, int speed)
{
    Request r = Request::make(Request::Kind::Move);
    r.target = QPoint(x, y);
    r.speedMs = speed;
    return enqueue(std::move(r));
}

Status RuntimeCharacter::doStop()
{
    m_queue.clear();
    if (m_running)
        end(true);
    const qint64 now = m_shared->elapsedMs();
    render(now);
    schedule(now);
    reportDone();
    return {};
}

void RuntimeCharacter::reportDone()
{
    if (!m_working || hasRequests())
        return;
    m_working = false;
    Q_EMIT requestsDone();
}

void RuntimeCharacter::unloaded()
{
    m_queue.clear();
    m_gone = true;   // first: nothing comes to rest on the way out
    if (m_running)
        end(true);
    if (m_shared->voice)
        m_shared->voice->remove(this);
    m_tick.stop();
    m_balloonTimer.stop();
    hideWindow();
    // An unloaded character never shows again. Its windows go now, while the
    // application surely still exists, not whenever the last holder lets go.
    m_window.reset();
    m_balloon.reset();
    reportDone();
}

// --- Carrying requests out ------------------------------------------------------

void RuntimeCharacter::advance()
{
    if (m_gone)
        return;
    const qint64 now = m_shared->elapsedMs();
    // Requests that end at once (a Show while in view, a move of no distance)
    // run through in one go; each pass takes one request off the queue.
    for (;;) {
        if (!m_running) {
            if (m_queue.empty())
                break;
            m_running.emplace();
            if (!m_shown && m_queue.front().needsView()) {
                // A hidden character asked to speak, play or move comes into
                // view first, as if Show had been asked; the request waits.
                m_running->request = Request::make(Request::Kind::Show);
                m_running->request.implied = true;
            } else {
                m_running->request = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_idleAt = -1;
            m_quietSince = -1;
            m_trimmed = false;
            if (!m_running->request.implied)
                Q_EMIT requestStarted(m_running->request.describe());
            if (!m_running || m_gone)
                continue;   // stopped or unloaded by whoever heard of it
            if (m_shown && !m_shared->compositor.following())
                followCompositor();
            begin(*m_running, now);
        }
        if (!step(*m_running, now))
            break;
        end(false);
    }
    if (m_gone)
        return;
    if (!m_running && m_shown && m_listening && m_listenAnimation)
        startListening(now);
    else if (!m_running && m_shown && m_idleAt >= 0 && now >= m_idleAt)
        startIdle(now);
    render(now);
    trimAtRest(now);
    schedule(now);
    reportDone();
}

bool RuntimeCharacter::freedMemoryPending() const { return m_shared->freed.pending(); }

qint64 RuntimeCharacter::trimAt() const
{
    if (m_trimmed || m_running || !m_queue.empty() || m_listening)
        return -1;
    if (!m_shown)
        return m_shared->elapsedMs();
    return m_quietSince < 0 ? -1 : m_quietSince + kTrimAfterQuietMs;
}

void RuntimeCharacter::trimAtRest(qint64 now)
{
    const qint64 at = trimAt();
    if (at < 0 || now < at)
        return;
    // In view, rest stays drawn; out of view nothing does. An idle routine
    // comes seconds apart and costs a few pictures to draw again: it is let
    // go once it has played (a doze plays on, drawn, until it is woken).
    m_renderer.trim(m_shown ? restFrames() : QSet<const Frame *>());
    if (!m_shown)
        m_renderer.dropPacked();
    m_trimmed = true;
    m_shared->freed.now();
}

void RuntimeCharacter::begin(Running &r, qint64 now)
{
    r.startMs = now;
    r.clipStartMs = now;
    const Request &q = r.request;
    switch (q.kind) {
    case Request::Kind::Show:
        if (!m_shown) {
            // Set first, so the window's first picture is the animation's own.
            r.animation = roleAnimation(QStringLiteral("Show"));
            showWindow();
        }
        break;
    case Request::Kind::Hide:
        if (m_shown)
            r.animation = roleAnimation(QStringLiteral("Hide"));
        break;
    case Request::Kind::Play:
        if (m_shown)
            r.animation = q.animation;
        break;
    case Request::Kind::Move: {
        r.moveFrom = m_pos;
        r.moveTo = keepOnScreen(q.target, m_data.frameSize, availableAreas());
        const QPoint d = r.moveTo - m_pos;
        const double distance = std::hypot(d.x(), d.y());
        r.moveMs = q.speedMs >= 0 ? q.speedMs : defaultMoveMs(distance);
        if (m_shown && distance > 0 && r.moveMs > 0)
            beginMove(r);
        else
            r.moveMs = 0;
        break;
    }
    case Request::Kind::Speak: {
        const AgentSettings &s = m_shared->settings.get();
        auto stream = std::make_shared<SpeechStream>();
        r.stream = StreamHandle(stream);
        r.utterance.text = q.text;
        r.utterance.complete = false;
        r.ticket = m_shared->speech->stream(std::move(stream), q.text, m_data.voice, s.speechRate);
        if (m_shown) {
            r.animation = roleAnimation(QStringLiteral("Speak"));
            r.loop = r.animation != nullptr;
            // Opened once the sound has started: laying out a long text
            // must not hold up its first sample.
            if (s.wordBalloon && !q.text.trimmed().isEmpty()) {
                r.balloonPending = true;
            } else if (!q.text.trimmed().isEmpty()) {
                // No balloon to read: the character itself tells what it says.
                if (m_window)
                    m_window->setAccessibleDescription(q.text);
                announce(m_window.get(), q.text);
            }
        }
        break;
    }
    }
    prepareWalk(r);
}

bool RuntimeCharacter::waitingForSpeech() const
{
    if (!m_running || m_running->request.kind != Request::Kind::Speak)
        return false;
    const Running &r = *m_running;
    if (!r.synthesized)
        return true;
    if (!r.stream || r.stream->complete())
        return false;
    return speechPosition(r, m_shared->elapsedMs()) >= r.stream->bytesMade() / 2 * 1000 / kSampleRate;
}

void RuntimeCharacter::streamStarted(quint64 ticket)
{
    if (!m_running || m_running->request.kind != Request::Kind::Speak || m_running->ticket != ticket)
        return;   // stopped meanwhile, or another character's
    Running &r = *m_running;
    r.synthesized = true;
    r.speechStartMs = m_shared->elapsedMs();
    if (!(r.stream->complete() && r.stream->timedOnly())) {
        // Sound: played as it is made, the balloon and mouth following the sink.
        const AgentSettings &s = m_shared->settings.get();
        const bool audible = s.speechOutput && m_shared->sound.available();
        r.playback = m_shared->sound.play(r.stream.shared(), audible ? kSpeechPadMs : 0, linearVolume(s.volume),
                                          !audible);
        connect(r.playback.get(), &Playback::started, this, [this] {
            Q_EMIT speechStarted();
            if (m_running)
                openBalloon(*m_running);
        });
        connect(r.playback.get(), &Playback::done, this, [this] { m_tick.start(0); });
    }
    if (!r.playback || !r.playback->audible())
        openBalloon(r);
    followStream(r);
    advance();
}

void RuntimeCharacter::openBalloon(Running &r)
{
    if (!r.balloonPending || !m_shown)
        return;
    r.balloonPending = false;
    if (!m_balloon) {
        m_balloon = std::make_unique<BalloonWindow>();
        m_balloon->setWindowTitle(m_data.name);
        m_balloon->setAccessibleDescription(m_data.name + QStringLiteral(" says"));
    }
    m_balloonTimer.stop();
    m_balloon->setShaped(m_window && m_window->shaped());
    m_balloon->present(r.request.text, QRect(m_pos, m_data.frameSize));
    m_balloon->show();
    announce(m_balloon.get(), r.request.text);
}

void RuntimeCharacter::followStream(Running &r)
{
    if (!r.stream)
        return;
    r.stream->takeEvents(r.utterance.words, r.utterance.mouth);
    const bool complete = r.stream->complete();
    if (complete && r.stream->timedOnly()) {
        r.utterance.durationMs = r.stream->timedDurationMs();
    } else {
        r.utterance.sampleRate = kSampleRate;
        r.utterance.durationMs = r.stream->bytesMade() / 2 * 1000 / kSampleRate;
    }
    r.utterance.complete = complete;
}

qint64 RuntimeCharacter::speechWait(const Running &r, qint64 now) const
{
    // Wake for the next word or mouth shape; the sound output's own pace may
    // drift from elapsed time, so never sleep long.
    const qint64 pos = speechPosition(r, now);
    const qint64 next = r.utterance.nextEventAfter(shownSpeechPosition(r, now));
    return next < 0 ? kSpeechPollMs : std::clamp<qint64>(next - pos, kSpeechMinWaitMs, kSpeechPollMs);
}

const Utterance *RuntimeCharacter::utterance() const
{
    return m_running && m_running->request.kind == Request::Kind::Speak ? &m_running->utterance : nullptr;
}

qint64 RuntimeCharacter::speechPositionMs() const
{
    return utterance() ? speechPosition(*m_running, m_shared->elapsedMs()) : -1;
}

qint64 RuntimeCharacter::shownAt(const Running &r, qint64 now)
{
    return r.request.kind == Request::Kind::Speak && r.synthesized ? now + kSpeechLeadMs : now;
}

qint64 RuntimeCharacter::shownSpeechPosition(const Running &r, qint64 now) const
{
    const qint64 pos = speechPosition(r, now);
    return pos < 0 ? pos : pos + kSpeechLeadMs;
}

qint64 RuntimeCharacter::speechPosition(const Running &r, qint64 now) const
{
    if (!r.synthesized)
        return -1;
    if (r.playback)
        return r.playback->positionMs();
    return now - r.speechStartMs;
}

bool RuntimeCharacter::step(Running &r, qint64 now)
{
    const qint64 t = now - r.startMs;
    const bool animationDone = !r.animation || animationPosition(r, now).finished;
    switch (r.request.kind) {
    case Request::Kind::Show:
    case Request::Kind::Play:
        return animationDone;
    case Request::Kind::Hide:
        if (animationDone)
            hideWindow();
        return animationDone;
    case Request::Kind::Move:
        stepMove(r, t);
        return t >= r.moveMs;
    case Request::Kind::Speak: {
        if (!r.synthesized)
            return t > kSynthesisLimitMs;
        followStream(r);
        // A sound that fell back to time before it started opens its balloon here.
        if (!r.playback || !r.playback->audible())
            openBalloon(r);
        const qint64 pos = speechPosition(r, now);
        if (m_balloon && m_balloon->isVisible())
            m_balloon->setSpoken(r.utterance.spokenChars(shownSpeechPosition(r, now)));
        const bool ended = r.playback ? r.playback->finished() : pos >= r.utterance.durationMs;
        return ended
               || (r.utterance.complete
                   && now - r.speechStartMs > r.utterance.durationMs + kSpeechPadMs + kSpeechGraceMs);
    }
    }
    return true;
}

void RuntimeCharacter::end(bool stopped)
{
    Running r = std::move(*m_running);
    m_running.reset();
    if (r.playback)
        r.playback->stop();
    switch (r.request.kind) {
    case Request::Kind::Show:
        // Cut short or not, a Show leaves the character in view.
        break;
    case Request::Kind::Hide:
        hideWindow();
        break;
    case Request::Kind::Move:
        if (!stopped)
            moveWindow(r.moveTo);
        break;
    case Request::Kind::Speak:
        if (m_balloon && m_balloon->isVisible()) {
            if (stopped) {
                closeBalloon();
            } else {
                m_balloon->setSpoken(r.request.text.size());
                closeBalloonSoon();
            }
        }
        break;
    case Request::Kind::Play:
        break;
    }
    if (!r.idle && !r.exiting) {
        m_quietSince = m_shared->elapsedMs();
        // What drawing and speaking it freed is handed back while the cache
        // is full, once no other request follows soon.
        m_shared->freed.soon();
        if (!r.request.implied)
            Q_EMIT requestFinished(r.request.describe());
    } else if (r.idle && m_renderer.drewSinceTrim()) {
        // A routine played from its packed pictures drew nothing to let go.
        m_trimmed = false;
    }
    startExit(r);
}

// --- Acting: idle routines and moves ------------------------------------------

void RuntimeCharacter::startIdle(qint64 now)
{
    m_idleAt = -1;
    const qint64 quiet = m_quietSince < 0 ? 0 : now - m_quietSince;
    const Animation *routine = m_idle.pick(quiet, QRandomGenerator::global()->generate());
    if (!routine)
        return;
    if (m_idle.level(3).contains(routine) && m_renderer.packedBytes() > 0) {
        // Dozing off: the routines of the quiet spell will not come back
        // before the next request.
        m_renderer.dropPacked();
        m_shared->freed.soon();
    }
    m_running.emplace();
    m_running->idle = true;
    m_running->request = Request::make(Request::Kind::Play);
    m_running->request.animation = routine;
    begin(*m_running, now);
    // A doze goes on until the next request wakes the character.
    m_running->loop = routine->loop;
}

qint64 RuntimeCharacter::nextIdleAt(qint64 now) const
{
    const qint64 quiet = m_quietSince < 0 ? 0 : now - m_quietSince;
    qint64 at = now + m_idle.pauseMs(quiet, QRandomGenerator::global()->generate());
    // Nodding off waits for no pause between routines.
    if (m_idle.hasDoze() && m_quietSince >= 0)
        at = std::min(at, std::max(now, m_quietSince + kDozeAfterMs));
    return at;
}

void RuntimeCharacter::beginMove(Running &r)
{
    r.move = planMove(m_data, headingOf(r.moveFrom, r.moveTo), r.moveMs);
    if (r.move.turnStart && r.move.turnMs > 0)
        setClip(r, r.move.turnStart, r.startMs, double(animationDurationMs(*r.move.turnStart)) / r.move.turnMs, false);
    else
        setClip(r, r.move.travel, r.startMs, 1.0, true);
}

// The window eases along the way while the character turns to face it, walks,
// and turns back to the viewer as it arrives.
void RuntimeCharacter::stepMove(Running &r, qint64 t)
{
    const double f = easedTravel(double(t), r.moveMs, r.move.turnMs, r.move.endMs);
    moveWindow((QPointF(r.moveFrom) + QPointF(r.moveTo - r.moveFrom) * f).toPoint());
    const qint64 endFrom = r.moveMs - r.move.endMs;
    const Animation *want = t < r.move.turnMs ? r.move.turnStart
                            : t < endFrom || !r.move.turnEnd ? r.move.travel
                                                             : r.move.turnEnd;
    if (!want || want == r.animation)
        return;
    if (want == r.move.turnEnd)
        setClip(r, want, r.startMs + endFrom, double(animationDurationMs(*want)) / std::max(1, r.move.endMs), false);
    else
        setClip(r, want, r.startMs + r.move.turnMs, 1.0, true);
}

void RuntimeCharacter::setClip(Running &r, const Animation *animation, qint64 startMs, double pace, bool loop)
{
    r.animation = animation;
    r.clipStartMs = startMs;
    r.clipPace = pace;
    r.loop = loop;
    r.shownFrame = -1;
}

qint64 RuntimeCharacter::nextPictureAt(const Running &r, const FramePosition &pos, qint64 now)
{
    const qint64 at = r.clipStartMs + qint64(std::ceil(double(pos.nextChangeMs) / r.clipPace));
    if (r.clipPace <= 1.0)
        return at;
    // A squeezed clip moves on only at its next step, however close its next
    // picture is: waking before then would find the same picture, at once.
    const qint64 since = now - r.clipStartMs;
    return std::max(at, r.clipStartMs + (since / kSqueezedFrameMs + 1) * kSqueezedFrameMs);
}

qint64 RuntimeCharacter::clipTime(const Running &r, qint64 now)
{
    const qint64 since = now - r.clipStartMs;
    if (r.clipPace <= 1.0)
        return qint64(double(since) * r.clipPace);
    // A turn squeezed into a short move skips pictures rather than showing
    // them faster: each new picture costs the same, however briefly it shows.
    return qint64(double(since - since % kSqueezedFrameMs) * r.clipPace);
}

void RuntimeCharacter::startListening(qint64 now)
{
    m_idleAt = -1;
    m_running.emplace();
    m_running->idle = true;
    m_running->request = Request::make(Request::Kind::Play);
    m_running->request.animation = m_listenAnimation;
    begin(*m_running, now);
    m_running->loop = true;
}

void RuntimeCharacter::setListening(bool listening)
{
    if (listening == m_listening || m_gone)
        return;
    m_listening = listening;
    m_trimmed = false;
    // An idle animation gives way to listening, and listening to rest.
    if (m_running && m_running->idle)
        end(true);
    advance();
}

void RuntimeCharacter::render(qint64 now)
{
    if (!m_window || !m_shown)
        return;
    const Animation *anim = m_running && m_running->animation ? m_running->animation : rest();
    if (!anim || anim->frames.isEmpty())
        return;
    int index = 0;
    if (m_running && m_running->animation) {
        const FramePosition pos = animationPosition(*m_running, shownAt(*m_running, now));
        index = pos.index;
        const qint64 shown = pos.cycle * anim->frames.size() + pos.index;
        if (shown != m_running->shownFrame) {
            m_running->shownFrame = shown;
            if (!anim->frames[index].sound.isEmpty())
                playEffect(anim->frames[index].sound);
            else if (anim->frames[index].soundIndex >= 0)
                playFrameSound(anim->frames[index].soundIndex);
            // Round once, a long utterance's gesture is drawn and kept: what
            // drawing it freed is handed back then, not when the speech ends.
            if (m_running->request.kind == Request::Kind::Speak && !m_running->wentRound
                && shown >= anim->frames.size()) {
                m_running->wentRound = true;
                m_shared->freed.soon();
            }
        }
    }
    // Classic mouth overlays show only while speaking.
    QString mouth = m_data.format == CharacterData::Format::Classic ? QString() : mouthShapeName(MouthShape::Closed);
    const bool speaking = m_running && m_running->request.kind == Request::Kind::Speak;
    if (speaking)
        mouth = mouthShapeName(m_running->utterance.mouthAt(shownSpeechPosition(*m_running, now)));
    const Frame &frame = anim->frames[index];
    const bool solid = m_window->shaped();
    const qreal dpr = m_window->devicePixelRatioF();
    // A pose held over several frames is not drawn, nor shown, again.
    if (m_shownFrame && solid == m_shownSolid && dpr == m_shownDpr && mouth == m_shownMouth
        && FrameRenderer::samePicture(*m_shownFrame, frame))
        return;
    const FrameRenderer::Picture picture = m_renderer.render(frame, mouth, dpr, solid, speaking);
    m_window->setPicture(picture.image, picture.shape);
    m_shownFrame = &frame;
    m_shownMouth = mouth;
    m_shownSolid = solid;
    m_shownDpr = dpr;
    ++m_pictures;
}

FramePosition RuntimeCharacter::heldPosition(const Running &r, FramePosition pos) const
{
    // Classic frames may branch: which comes next is known only as it comes.
    if (m_data.format == CharacterData::Format::Classic || !r.animation)
        return pos;
    const QList<Frame> &frames = r.animation->frames;
    qsizetype i = pos.index;
    // Frames that follow with the same picture (and no sound) need no wake-up.
    for (qsizetype k = 1; k < frames.size(); ++k) {
        qsizetype next = i + 1;
        if (next == frames.size()) {
            if (!r.loop)
                break;
            next = 0;
        }
        const Frame &f = frames[next];
        if (!f.sound.isEmpty() || !FrameRenderer::samePicture(frames[i], f))
            break;
        pos.nextChangeMs += std::max(f.durationMs, 1);
        i = next;
    }
    return pos;
}

void RuntimeCharacter::schedule(qint64 now)
{
    qint64 wake = -1;
    auto sooner = [&](qint64 at) { wake = wake < 0 ? at : std::min(wake, at); };
    if (m_running) {
        const Running &r = *m_running;
        if (r.animation) {
            const qint64 at = shownAt(r, now);
            const FramePosition pos = animationPosition(*m_running, at);
            if (!pos.finished)
                sooner(nextPictureAt(r, heldPosition(r, pos), at));
            else if (!holdsLastFrame(r))
                sooner(now);
        }
        if (r.request.kind == Request::Kind::Move)
            sooner(now + kMoveFrameMs);
        else if (r.request.kind == Request::Kind::Speak)
            sooner(r.synthesized ? now + speechWait(r, now) : r.startMs + kSynthesisLimitMs);
        else if (!r.animation)
            sooner(now);
    } else if (!m_queue.empty()) {
        sooner(now);
    } else if (m_shown && m_listening) {
        if (m_listenAnimation)
            sooner(now);
    } else if (m_shown && !m_idle.empty()) {
        if (m_quietSince < 0)
            m_quietSince = now;
        if (m_idleAt < 0)
            m_idleAt = nextIdleAt(now);
        sooner(m_idleAt);
    }
    if (m_shown && !m_running && m_queue.empty() && !m_listening) {
        if (m_quietSince < 0)
            m_quietSince = now;
        if (const qint64 at = trimAt(); at >= 0)
            sooner(at);
    }
    if (wake >= 0 && m_running && shownAt(*m_running, now) != now) {
        // Characters speaking together wake on one beat of the shared clock,
        // all in one turn of the event loop; what is due by the next beat
        // shows at this one, early by less than the lead.
        const qint64 beat = wake - wake % kSpeechLeadMs;
        if (beat > now)
            wake = beat;
    }
    if (wake < 0)
        m_tick.stop();   // hidden and at rest: nothing runs
    else
        m_tick.start(int(std::clamp<qint64>(wake - now, 0, 24 * 3600 * 1000)));
}

std::optional<QRect> RuntimeCharacter::screenRect() const
{
    // The last move asked for decides; before it is begun, where it will be
    // kept on the screen.
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it)
        if (it->kind == Request::Kind::Move)
            return QRect(keepOnScreen(it->target, m_data.frameSize, availableAreas()),
                         m_data.frameSize);
    if (m_running && m_running->request.kind == Request::Kind::Move)
        return QRect(m_running->moveTo, m_data.frameSize);
    return QRect(m_pos, m_data.frameSize);
}

// --- Windows --------------------------------------------------------------------

void RuntimeCharacter::ensureWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<CharacterWindow>(m_data.frameSize);
    m_window->setWindowTitle(m_data.name);
    m_window->setAccessibleName(m_data.name);
    m_window->move(m_pos);
    connect(m_window.get(), &CharacterWindow::dragged, this, [this](QPoint topLeft) {
        m_pos = topLeft;
        if (m_shared->voice)
            m_shared->voice->setActive(this);
        if (m_balloon && m_balloon->isVisible())
            m_balloon->follow(QRect(m_pos, m_data.frameSize));
    });
    connect(m_window.get(), &CharacterWindow::menuRequested, this, &RuntimeCharacter::openMenu);
}

void RuntimeCharacter::showWindow()
{
    ensureWindow();
    followCompositor();
    m_shown = true;
    render(m_shared->elapsedMs());
    m_window->move(m_pos);
    m_window->show();
}

void RuntimeCharacter::followCompositor()
{
    // The desktop may gain or lose its compositor at any time. The X server
    // reports it where it can; elsewhere each request begins by asking.
    const CompositorWatch &watch = m_shared->compositor;
    const bool shaped = !(watch.following() ? watch.running() : compositorRunning());
    if (m_balloon)
        m_balloon->setShaped(shaped);
    if (!m_window || m_window->shaped() == shaped)
        return;
    m_window->setShaped(shaped);
    // The picture for the other kind of window.
    render(m_shared->elapsedMs());
}

void RuntimeCharacter::hideWindow()
{
    m_shown = false;
    m_idleAt = -1;
    if (m_window)
        m_window->hide();
    closeBalloon();
}

void RuntimeCharacter::moveWindow(QPoint topLeft)
{
    if (topLeft == m_pos)
        return;
    m_pos = topLeft;
    if (m_window)
        m_window->move(m_pos);
    if (m_balloon && m_balloon->isVisible())
        m_balloon->follow(QRect(m_pos, m_data.frameSize));
}

void RuntimeCharacter::closeBalloonSoon()
{
    m_balloonTimer.start(kBalloonLingerMs);
}

void RuntimeCharacter::closeBalloon()
{
    m_balloonTimer.stop();
    if (m_balloon)
        m_balloon->hide();
}

void RuntimeCharacter::openMenu(QPoint globalPos)
{
    auto *menu = new QMenu;
    menu->setObjectName(QStringLiteral("characterMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const CommandSet &set = Commands();
    if (set.Visible()) {
        if (!set.Caption().isEmpty())
            menu->addSection(set.Caption());
        for (const Command &c : set.items()) {
            if (!c.visible)
                continue;
            QAction *a = menu->addAction(QString(c.caption).replace(QLatin1Char('&'), QLatin1String("&&")));
            a->setObjectName(c.name);
            a->setEnabled(c.enabled);
            const QString name = c.name;
            // Delivered after the menu has closed: the handler may unload this very character.
            connect(a, &QAction::triggered, this, [this, name] {
                QMetaObject::invokeMethod(this, [this, name] { Q_EMIT commandChosen(name); }, Qt::QueuedConnection);
            });
        }
        menu->addSeparator();
    }
    if (VoiceControl *voice = m_shared->voice.get(); voice && voice->enabled()) {
        voice->setActive(this);
        QAction *listen = menu->addAction(QStringLiteral("Listen"));
        listen->setObjectName(QStringLiteral("agentMenuListen"));
        listen->setEnabled(!voice->listening());
        // After the menu has closed, so that the microphone does not hear the click.
        connect(listen, &QAction::triggered, this, [this] {
            QMetaObject::invokeMethod(this, [this] {
                if (m_shared->voice)
                    m_shared->voice->listen(this, VoiceControl::Listen::ForAWhile);
            }, Qt::QueuedConnection);
        });
    }
    QAction *hide = menu->addAction(QStringLiteral("Hide"));
    hide->setObjectName(QStringLiteral("agentMenuHide"));
    connect(hide, &QAction::triggered, this, [this] { Hide(); });
    QAction *options = menu->addAction(QStringLiteral("Options..."));
    options->setObjectName(QStringLiteral("agentMenuOptions"));
    const std::weak_ptr<RuntimeShared> shared = m_shared;
    connect(options, &QAction::triggered, menu, [shared] {
        if (auto s = shared.lock())
            s->showOptions();
    });
    menu->popup(globalPos);
}

// --- Options and sound -------------------------------------------------------------

void RuntimeCharacter::settingsChanged(const AgentSettings &s)
{
    if (m_running && m_running->playback)
        m_running->playback->setVolume(s.speechOutput ? linearVolume(s.volume) : 0.0);
    if (!s.wordBalloon)
        closeBalloon();
}

void RuntimeCharacter::playEffect(const QString &name)
{
    const AgentSettings &s = m_shared->settings.get();
    if (!SoundEffectsOn() || !s.soundEffects)
        return;
    m_shared->sound.playDetached(belowSpeech(synthesizeEffect(name)), linearVolume(s.volume));
    Q_EMIT soundEffectPlayed(name);
}

} // namespace horavox::agent
