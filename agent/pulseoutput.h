// Sound through the PulseAudio server, on libpulse's threaded main loop: one
// connection for every sound of the process, and a stream for each sound,
// played at the server's default sink; the microphone is recorded through it
// too. Qt's own PulseAudio output never
// connects again once the server has gone; this one makes a new connection
// whenever the old one has failed or ended.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace horavox::agent {

class PcmSource;

class PulseConnection
{
public:
    // Starts connecting without waiting: the first sound finds it ready.
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // True when the server answers. A connection that failed or ended is made
    // anew; a new one is waited for at most waitMs (a server that is there
    // answers in a few milliseconds; one that is not, at once).
    bool ready(int waitMs = kConnectWaitMs);
    static constexpr int kConnectWaitMs = 500;

    // Holds the main loop: libpulse objects are touched only under it.
    class Lock
    {
    public:
        explicit Lock(const PulseConnection &c);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    // Under the lock; null while not connected.
    pa_context *context() const;

    // The source to record the microphone from, when the server has one:
    // empty for the default source, else the name of one. Monitors of the
    // sinks are no microphones. Asks the server and waits for its answer; a
    // server that does not answer (gone a moment ago, or stopped) is no
    // server. A question left unanswered is not waited for again until the
    // server answers; then the watcher of the sources is told, and the next
    // look asks anew (that late answer may be old by then). One that libpulse
    // gives up on is no answer: it is asked again at once, so the server's
    // return is still told.
    enum class Microphone { NoServer, None, Found };
    Microphone findMicrophone(QByteArray *source);
    // Called on the main loop's thread whenever sources come or go, the
    // server's default changes, or a new connection is made; null to stop.
    void watchSources(std::function<void()> changed);

private:
    friend class PulseStream;
    friend class PulseRecording;
    friend struct PulseCallbacks;
    struct SourceQuestion;
    void connect();   // under the lock
    void drop();      // under the lock
    void subscribe(); // under the lock
    // Under the lock: waits on the main loop until done() or waitMs ran out.
    // Once a wait has run out, later ones return at once until the server
    // answers again (or a new connection is made): a server that stopped
    // answering holds up the caller once, not at every call.
    bool await(const std::function<bool()> &done, int waitMs);
    void heardFrom();   // under the lock
    void askSources();  // under the lock
    // Under the lock: a question that libpulse gave up on is asked anew on
    // the main loop's next turn, once both its parts are over.
    void askAgainSoon();

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::function<void()> m_sourcesChanged;
    std::unique_ptr<SourceQuestion> m_question;   // asked, not yet taken
    pa_time_event *m_askAgain = nullptr;
    qint64 m_connectingSinceMs = -1;   // a context that never answers is given up
    bool m_stalled = false;            // a wait on this connection ran out
};

// One sound played through a connection, pulled from its source on the main
// loop's thread. The events are called there too, with the main loop held:
// they may only post to their owner.
class PulseStream
{
public:
    struct Events
    {
        std::function<void()> started;   // the first samples were handed to the server (may be null)
        std::function<void()> drained;   // everything was played
        std::function<void()> failed;    // the stream or the connection died
    };

    // How much of the sound the server holds, and what it tells.
    enum class Buffering {
        // A short buffer at first, then a longer one, and the timing kept up
        // to date: speech, and sounds whose position is followed.
        Followed,
        // A long buffer from the start, asked to be filled seldom, and no
        // timing: sound effects that nobody follows wake the sound thread a
        // few times, not every few tens of milliseconds. What was handed over
        // plays out at the volume it was handed over with.
        Whole,
    };

    // Null when no stream could be made (not connected, or refused).
    static std::unique_ptr<PulseStream> open(std::shared_ptr<PulseConnection> connection, PcmSource *source,
                                             float volume, Events events, const QString &name,
                                             Buffering buffering = Buffering::Followed);
    ~PulseStream();
    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;

    // Milliseconds of the sound that have left the sink, from the server's
    // timing (its latency accounted for); 0 before the first timing arrives,
    // and the last that was known once the stream has gone. Read from the
    // last timing and the clock since: no lock of the main loop, no question
    // to the server.
    qint64 playedMs() const;
    void setVolume(float volume) { m_volume = volume; }

private:
    PulseStream(std::shared_ptr<PulseConnection> connection, PcmSource *source, float volume, Events events);
    friend struct PulseCallbacks;
    void pump();   // on the main loop's thread
    // Under the lock: asks the server for its timing now, and again later
    // while the sound plays.
    void askTiming();
    void timingArrived();   // under the lock
    void freeze();          // under the lock: the stream is gone, its position stays
    void dropCallbacks();   // under the lock

    std::shared_ptr<PulseConnection> m_connection;   // outlives the stream
    PcmSource *m_source;
    std::atomic<float> m_volume;
    Events m_events;
    pa_stream *m_stream = nullptr;
    pa_operation *m_drain = nullptr;
    pa_time_event *m_retry = nullptr;
    pa_time_event *m_timing = nullptr;   // the next question about timing
    bool m_ended = false;     // played out or failed: nothing more is written
    bool m_started = false;
    // The last timing: the position at a moment of the monotonic clock, and
    // whether the sink was playing the stream on (the position runs on).
    struct Timing
    {
        qint64 playedUs = 0;
        qint64 atUs = 0;
        bool running = false;
    };
    mutable std::mutex m_timingMutex;   // held only to copy a Timing
    Timing m_last;
    mutable qint64 m_playedMs = 0;   // never goes back (playedMs()'s caller's thread only)
};

// The microphone recorded through a connection as signed 16-bit mono at a
// rate of its own (the server converts). The events are called on the main
// loop's thread with the main loop held: they may only copy and post.
class PulseRecording
{
public:
    struct Events
    {
        std::function<void(const char *data, size_t bytes)> captured;
        std::function<void()> failed;   // the stream or the connection died
    };

    // Null when no stream could be made. source empty: the default source.
    static std::unique_ptr<PulseRecording> open(std::shared_ptr<PulseConnection> connection,
                                                const QByteArray &source, int sampleRate, Events events,
                                                const QString &name);
    ~PulseRecording();
    PulseRecording(const PulseRecording &) = delete;
    PulseRecording &operator=(const PulseRecording &) = delete;

private:
    PulseRecording(std::shared_ptr<PulseConnection> connection, Events events);
    friend struct PulseCallbacks;
    void read();   // on the main loop's thread

    std::shared_ptr<PulseConnection> m_connection;   // outlives the stream
    Events m_events;
    pa_stream *m_stream = nullptr;
    bool m_ended = false;
};

} // namespace horavox::agent
