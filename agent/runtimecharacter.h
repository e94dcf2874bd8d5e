// A loaded character of the real runtime: its request queue and the window,
// balloon and voice that carry the requests out.
#pragma once

#include "agent/acting.h"
#include "agent/agent.h"
#include "agent/characterfile.h"
#include "agent/framerenderer.h"
#include "agent/speechengine.h"
#include "agent/speechstream.h"

#include <QPoint>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

namespace horavox::agent {

class BalloonWindow;
class CharacterWindow;
class Playback;
class RuntimeShared;
struct AgentSettings;

// What a character is asked to do, as it waits in the queue.
struct Request
{
    enum class Kind { Show, Hide, Speak, Play, Move };
    Kind kind = Kind::Show;
    QString text;                          // Speak
    const Animation *animation = nullptr;  // Play
    QPoint target;                         // Move
    int speedMs = -1;                      // Move; negative: from the distance
    bool implied = false;                  // a Show the runtime added, not one that was asked

    // Speaking, playing and moving are for a character in view.
    bool needsView() const { return kind == Kind::Speak || kind == Kind::Play || kind == Kind::Move; }

    static Request make(Kind kind) { Request r; r.kind = kind; return r; }
    QString describe() const;
};

// Where a frame asked to stand at topLeft goes so that all of it is on one of
// the screens (available areas); the caller's point when it already is.
QPoint keepOnScreen(QPoint topLeft, QSize frame, const QList<QRect> &screens);
// How long a move of the given distance takes when the caller names no time.
int defaultMoveMs(double distancePx);

class RuntimeCharacter final : public Character
{
    Q_OBJECT
public:
    RuntimeCharacter(const QString &id, CharacterData data, std::shared_ptr<RuntimeShared> shared);
    ~RuntimeCharacter() override;

    int Width() const override { return m_data.frameSize.width(); }
    int Height() const override { return m_data.frameSize.height(); }
    std::optional<QRect> screenRect() const override;
    QString Name() const override { return m_data.name; }
    QString Description() const override { return m_data.description; }

    const CharacterData &data() const { return m_data; }

    // State, for the runtime's own tests and benchmarks.
    qsizetype pending() const { return qsizetype(m_queue.size()); }
    bool busy() const { return m_running && !m_running->idle; }
    bool hasRequests() const override { return busy() || !m_queue.empty(); }
    bool shown() const { return m_shown; }
    QPoint position() const { return m_pos; }
    // The animation playing, empty at rest.
    QString animationName() const;
    // Classic animations: the frame showing (-1 for ours or at rest), and
    // whether the animation is coming to rest by its exit.
    int classicFrame() const { return m_running && m_running->walk ? m_running->walk->index() : -1; }
    bool comingToRest() const { return m_running && m_running->exiting; }
    bool timerActive() const { return m_tick.isActive() || m_balloonTimer.isActive(); }
    // Memory freed by its requests waits to be handed back.
    bool freedMemoryPending() const;
    // How many times the character's window was given a new picture.
    int pictures() const { return m_pictures; }
    // The mouth shape the window shows, and the utterance being spoken with
    // how far it has been heard (nullptr and -1 when not speaking).
    QString mouthShown() const { return m_shownMouth; }
    const Utterance *utterance() const;
    qint64 speechPositionMs() const;
    // How long until the character next wakes to act, in ms; -1 when it sleeps.
    int nextWakeMs() const { return m_tick.isActive() ? m_tick.interval() : -1; }
    // A Speak has begun and waits for its utterance to be made: nothing of it
    // yet, or all that was made has been heard.
    bool waitingForSpeech() const;
    CharacterWindow *window() const { return m_window.get(); }
    const FrameRenderer &frames() const { return m_renderer; }
    BalloonWindow *balloon() const { return m_balloon.get(); }
    // Carries out whatever is due at the current elapsed time.
    void advance();

    // While listening for a voice command, the character plays its
    // listening animation whenever it has nothing else to do.
    void setListening(bool listening);
    bool listening() const { return m_listening; }

Q_SIGNALS:
    // A request began, ended or was stopped (Request::describe()).
    void requestStarted(const QString &what);
    void requestFinished(const QString &what);
    // The sound output took the first samples of an utterance.
    void speechStarted();
    // A frame's sound effect was due and allowed, and was handed to the sound output.
    void soundEffectPlayed(const QString &name);

protected:
    Status doShow() override;
    Status doHide() override;
    Status doSpeak(const QString &text) override;
    Status doPlay(const QString &animation) override;
    Status doMoveTo(int x, int y, int speed) override;
    Status doStop() override;
    void unloaded() override;

private:
    struct Running
    {
        Request request;
        bool idle = false;           // an idle animation, not a queued request
        qint64 startMs = 0;
        const Animation *animation = nullptr;
        bool loop = false;
        qint64 clipStartMs = 0;      // when the animation showing began (a move changes it midway)
        double clipPace = 1.0;       // animation ms per elapsed ms (turns squeezed into a short move)
        qint64 shownFrame = -1;      // frame index and cycle last shown, for sound effects
        QPoint moveFrom;
        QPoint moveTo;               // the target, kept on screen
        int moveMs = 0;
        MovePlan move;
        quint64 ticket = 0;          // the utterance asked of the speech thread
        bool synthesized = false;
        qint64 speechStartMs = 0;
        Utterance utterance;         // what was made of it so far
        StreamHandle stream;         // the speech as it is made; cancelled when the request ends
        std::unique_ptr<Playback> playback;
        bool balloonPending = false;  // the word balloon opens when the sound starts
        std::optional<FrameWalk> walk;  // classic animations: frames chosen by branches
        bool wentRound = false;      // speaking: the gesture's loop has been shown once through
        bool exiting = false;        // a classic animation coming to rest after its request
    };

    Status enqueue(Request request);
    void begin(Running &r, qint64 now);
    // True when the running request has ended.
    bool step(Running &r, qint64 now);
    void end(bool stopped);
    // Tells once that the queue has run empty.
    void reportDone();
    void startIdle(qint64 now);
    qint64 nextIdleAt(qint64 now) const;
    void beginMove(Running &r);
    void stepMove(Running &r, qint64 t);
    static void setClip(Running &r, const Animation *animation, qint64 startMs, double pace, bool loop);
    static qint64 clipTime(const Running &r, qint64 now);
    static qint64 nextPictureAt(const Running &r, const FramePosition &pos, qint64 now);
    FramePosition heldPosition(const Running &r, FramePosition pos) const;
    void startListening(qint64 now);
    void render(qint64 now);
    // When the frame cache is next trimmed; -1 when not at rest or already trimmed.
    qint64 trimAt() const;
    void trimAtRest(qint64 now);
    void schedule(qint64 now);
    void ensureWindow();
    void showWindow();
    void followCompositor();
    void hideWindow();
    void moveWindow(QPoint topLeft);
    qint64 speechPosition(const Running &r, qint64 now) const;
    // While speaking, what falls due a little ahead is shown already: the
    // moment whose mouth, words and frame show now.
    static qint64 shownAt(const Running &r, qint64 now);
    qint64 shownSpeechPosition(const Running &r, qint64 now) const;
    qint64 speechWait(const Running &r, qint64 now) const;
    void streamStarted(quint64 ticket);
    void openBalloon(Running &r);
    // Brings the running utterance up to what its stream has made.
    static void followStream(Running &r);
    void closeBalloonSoon();
    void closeBalloon();
    void openMenu(QPoint globalPos);
    void settingsChanged(const AgentSettings &settings);
    void playEffect(const QString &name);
    const Animation *rest() const;
    QSet<const Frame *> restFrames() const;

    // Classic characters (runtimeclassic.cpp): animations named by states,
    // branches, exits, frame sounds.
    const Animation *roleAnimation(const QString &role) const;
    const Animation *classicRest() const;
    void prepareWalk(Running &r) const;
    FramePosition animationPosition(Running &r, qint64 now) const;
    static bool holdsLastFrame(const Running &r);
    void startExit(Running &r);
    void playFrameSound(int index);

    CharacterData m_data;
    std::shared_ptr<RuntimeShared> m_shared;
    FrameRenderer m_renderer;
    IdleRoutines m_idle;
    const Animation *m_listenAnimation = nullptr;
    bool m_listening = false;
    std::deque<Request> m_queue;
    std::optional<Running> m_running;
    std::unique_ptr<CharacterWindow> m_window;
    std::unique_ptr<BalloonWindow> m_balloon;
    QPoint m_pos;
    bool m_shown = false;
    bool m_gone = false;
    // Requests came since the queue last ran empty.
    bool m_working = false;
    qint64 m_idleAt = -1;
    qint64 m_quietSince = -1;   // when the last request ended (idle routines grow with the quiet)
    bool m_trimmed = false;     // the frame cache was trimmed in this spell of rest
    QTimer m_tick;
    QTimer m_balloonTimer;
    // The frame whose picture the window shows, and how it was drawn.
    const Frame *m_shownFrame = nullptr;
    QString m_shownMouth;
    bool m_shownSolid = false;
    qreal m_shownDpr = 0;
    int m_pictures = 0;
};

} // namespace horavox::agent
