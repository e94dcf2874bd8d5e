#include "agent/pulseoutput.h"

#include "agent/soundoutput.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace horavox::agent {

namespace {

// A short buffer at first, so that the first sample reaches the sink within a
// few tens of milliseconds; once the sound plays, a longer one, refilled in
// large pieces, so that neither the program nor the server wakes every few
// milliseconds for the rest of the speech (the server's own choice of piece
// is 20 ms). Stopping drops what is buffered either way; a new volume is
// heard after the longer buffer at most.
constexpr pa_usec_t kStartLatencyUs = 40 * 1000;
constexpr pa_usec_t kSteadyLatencyUs = 500 * 1000;
// The server runs its sink at half of what the buffer holds beyond two
// requests: 100 ms with these, so the server too wakes seldom.
constexpr pa_usec_t kSteadyRequestUs = 150 * 1000;
// A sound nobody follows: a second of it handed over at once, more asked for
// only after 400 ms have played. What the sink and its queue may hold
// between them is the second less two requests, 200 ms, so the sink itself
// asks within about 100 ms and the sound starts at once.
constexpr pa_usec_t kWholeLatencyUs = 1000 * 1000;
constexpr pa_usec_t kWholeRequestUs = 400 * 1000;
// A followed sound's timing is asked for when it starts, when the sink runs
// dry or the stream moves, and this often while it plays; in between its
// position runs on with the clock (libpulse's own updates came every 10 to
// 80 ms, started anew at every write).
constexpr pa_usec_t kTimingUs = 500 * 1000;
// A sink that has stopped playing the stream (run dry, or not started again
// yet) is asked this often, so that the position follows it within a picture
// when it plays on.
constexpr pa_usec_t kStoppedTimingUs = 20 * 1000;
// A sound whose next samples are not made yet is looked at again this soon.
constexpr pa_usec_t kRetryUs = 10 * 1000;
// A server that takes this long to answer a new connection is tried anew.
constexpr qint64 kGiveUpConnectingMs = 10000;
// How long a question to the server (its sources) is waited for.
constexpr int kAnswerWaitMs = 2000;
// The microphone is handed on in pieces this long: listening ends within
// one piece of the speech, and the program wakes 20 times a second.
constexpr pa_usec_t kRecordPieceUs = 50 * 1000;

const pa_sample_spec kSpec = {PA_SAMPLE_S16LE, kSampleRate, 1};

qint64 monotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

struct ConnectWait
{
    pa_threaded_mainloop *loop;
    bool over = false;
};

} // namespace

// Both questions about the sources, sent at once and answered on the main
// loop's thread.
struct PulseConnection::SourceQuestion
{
    explicit SourceQuestion(PulseConnection *c) : connection(c) {}
    ~SourceQuestion()
    {
        for (pa_operation *o : {server, sources}) {
            if (o && pa_operation_get_state(o) == PA_OPERATION_RUNNING)
                pa_operation_cancel(o);
            if (o)
                pa_operation_unref(o);
        }
    }
    SourceQuestion(const SourceQuestion &) = delete;
    SourceQuestion &operator=(const SourceQuestion &) = delete;

    // Answered, badly or not, or given up with the connection.
    bool over() const
    {
        const auto ended = [](pa_operation *o) { return !o || pa_operation_get_state(o) != PA_OPERATION_RUNNING; };
        return ended(server) && ended(sources);
    }
    bool answered() const { return serverAnswered && sourcesAnswered; }

    PulseConnection *connection;
    pa_operation *server = nullptr;
    pa_operation *sources = nullptr;
    bool serverAnswered = false;
    bool sourcesAnswered = false;
    bool gaveUp = false;   // libpulse stopped waiting for the server
    QByteArray defaultSource;
    QList<QByteArray> microphones;   // in the server's order
};

// The C callbacks of the connection and its streams; each runs on the main
// loop's thread (or in a libpulse call made under the lock).
struct PulseCallbacks
{
    static void contextState(pa_context *c, void *self)
    {
        auto *p = static_cast<PulseConnection *>(self);
        if (pa_context_get_state(c) == PA_CONTEXT_READY) {
            p->m_stalled = false;
            if (p->m_sourcesChanged) {
                p->subscribe();
                p->m_sourcesChanged();   // a new server may have other sources
            }
        }
        pa_threaded_mainloop_signal(p->m_loop, 0);
    }

    static void sourceEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *self)
    {
        auto *p = static_cast<PulseConnection *>(self);
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source's own changes (volume, running or idle) are not a new microphone.
        const bool matters = facility == PA_SUBSCRIPTION_EVENT_SERVER
                             || (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
        if (matters && p->m_sourcesChanged)
            p->m_sourcesChanged();
    }

    static void serverInfo(pa_context *c, const pa_server_info *info, void *question)
    {
        auto *q = static_cast<PulseConnection::SourceQuestion *>(question);
        if (info) {
            q->serverAnswered = true;
            if (info->default_source_name)
                q->defaultSource = info->default_source_name;
        }
        questionEnded(c, q, info != nullptr);
    }

    static void sourceInfo(pa_context *c, const pa_source_info *info, int eol, void *question)
    {
        auto *q = static_cast<PulseConnection::SourceQuestion *>(question);
        if (eol == 0 && info && info->name && info->monitor_of_sink == PA_INVALID_INDEX)
            q->microphones.append(info->name);
        if (eol == 0)
            return;
        q->sourcesAnswered = eol > 0;
        questionEnded(c, q, eol > 0);
    }

    // An error from the server is an answer too: it is alive again. libpulse
    // giving up on a silent server is none.
    static void questionEnded(pa_context *c, PulseConnection::SourceQuestion *q, bool ok)
    {
        PulseConnection *p = q->connection;
        if (!ok && pa_context_errno(c) == PA_ERR_TIMEOUT)
            q->gaveUp = true;
        else
            p->heardFrom();
        if (q->gaveUp)
            p->askAgainSoon();
        pa_threaded_mainloop_signal(p->m_loop, 0);
    }

    static void askAgain(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *self)
    {
        auto *p = static_cast<PulseConnection *>(self);
        api->time_free(e);
        p->m_askAgain = nullptr;
        if (p->m_question && p->m_question->gaveUp && p->m_question->over()) {
            p->m_question.reset();
            p->askSources();
        }
    }

    // A stream that failed or ended tells its owner once.
    template <class Owner>
    static void lost(Owner *p)
    {
        if (p->m_ended)
            return;
        p->m_ended = true;
        p->m_events.failed();
    }

    template <class Owner>
    static bool lostIfGone(pa_stream *s, Owner *p)
    {
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
            return false;
        lost(p);
        return true;
    }

    static void recordState(pa_stream *s, void *self) { lostIfGone(s, static_cast<PulseRecording *>(self)); }

    static void readable(pa_stream *, size_t, void *self) { static_cast<PulseRecording *>(self)->read(); }

    static void waitOver(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *wait)
    {
        auto *w = static_cast<ConnectWait *>(wait);
        w->over = true;
        pa_threaded_mainloop_signal(w->loop, 0);
    }

    static void streamState(pa_stream *s, void *self)
    {
        auto *p = static_cast<PulseStream *>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            p->freeze();
        if (!lostIfGone(s, p) && state == PA_STREAM_READY)
            p->pump();
    }

    static void writeWanted(pa_stream *, size_t, void *self) { static_cast<PulseStream *>(self)->pump(); }

    // Playing: from now on the longer buffer, and the timing followed.
    static void playing(pa_stream *s, void *self)
    {
        if (pa_stream_get_state(s) != PA_STREAM_READY)
            return;
        const pa_buffer_attr attr = bufferFor(kSteadyLatencyUs, kSteadyRequestUs);
        if (pa_operation *o = pa_stream_set_buffer_attr(s, &attr, nullptr, nullptr))
            pa_operation_unref(o);
        static_cast<PulseStream *>(self)->askTiming();
    }

    // The sink ran dry or the stream moved: the position stops or jumps.
    static void timingChanged(pa_stream *s, void *self)
    {
        if (pa_stream_get_state(s) == PA_STREAM_READY)
            static_cast<PulseStream *>(self)->askTiming();
    }

    static void timingDue(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *self)
    {
        auto *p = static_cast<PulseStream *>(self);
        api->time_free(e);
        p->m_timing = nullptr;
        p->askTiming();
    }

    static void timingUpdated(pa_stream *, void *self) { static_cast<PulseStream *>(self)->timingArrived(); }

    // requestUs 0: the server's choice.
    static pa_buffer_attr bufferFor(pa_usec_t latencyUs, pa_usec_t requestUs = 0)
    {
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(latencyUs, &kSpec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = requestUs ? uint32_t(pa_usec_to_bytes(requestUs, &kSpec)) : uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        return attr;
    }

    static void drainDone(pa_stream *, int success, void *self)
    {
        auto *p = static_cast<PulseStream *>(self);
        if (p->m_drain) {
            pa_operation_unref(p->m_drain);
            p->m_drain = nullptr;
        }
        if (!success) {
            lost(p);
        } else if (!p->m_ended) {
            p->m_ended = true;   // played out: nothing more is written to it
            p->m_events.drained();
        }
    }

    static void retry(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *self)
    {
        auto *p = static_cast<PulseStream *>(self);
        api->time_free(e);
        p->m_retry = nullptr;
        p->pump();
    }

    // A stream let go of before the server had made it: ended as soon as it is.
    static void endWhenReady(pa_stream *s, void *)
    {
        if (pa_stream_get_state(s) == PA_STREAM_READY)
            pa_stream_disconnect(s);
    }

    // Ends a stream whose owner goes, its data callbacks already cleared.
    static void letGo(pa_stream *s)
    {
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_disconnect(s);
        } else if (state == PA_STREAM_CREATING) {
            pa_stream_set_state_callback(s, &PulseCallbacks::endWhenReady, nullptr);
        } else {
            pa_stream_set_state_callback(s, nullptr, nullptr);
        }
        pa_stream_unref(s);
    }
};

// --- PulseConnection ----------------------------------------------------------

PulseConnection::PulseConnection() : m_loop(pa_threaded_mainloop_new())
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_set_name(m_loop, "sound");
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return;
    }
    Lock lock(*this);
    connect();
}

PulseConnection::~PulseConnection()
{
    if (!m_loop)
        return;
    {
        Lock lock(*this);
        drop();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

PulseConnection::Lock::Lock(const PulseConnection &c) : m_loop(c.m_loop)
{
    if (m_loop)
        pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock()
{
    if (m_loop)
        pa_threaded_mainloop_unlock(m_loop);
}

pa_context *PulseConnection::context() const { return m_context; }

void PulseConnection::connect()
{
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Horavox");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "horavox");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "horavox");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Horavox", props);
    pa_proplist_free(props);
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, &PulseCallbacks::contextState, this);
    m_connectingSinceMs = monotonicMs();
    m_stalled = false;
    // Never start a server of our own: without one, sounds are timed in silence.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        drop();
}

void PulseConnection::drop()
{
    if (!m_context)
        return;
    m_question.reset();
    if (m_askAgain) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_askAgain);
        m_askAgain = nullptr;
    }
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    // Its streams fail with it and say so to their owners.
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseConnection::ready(int waitMs)
{
    if (!m_loop)
        return false;
    Lock lock(*this);
    auto state = [this] { return m_context ? pa_context_get_state(m_context) : PA_CONTEXT_FAILED; };
    if (state() == PA_CONTEXT_READY)
        return true;
    if (!PA_CONTEXT_IS_GOOD(state()) || monotonicMs() - m_connectingSinceMs > kGiveUpConnectingMs) {
        drop();
        connect();
    }
    if (!m_context)
        return false;
    await([&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); }, waitMs);
    return state() == PA_CONTEXT_READY;
}

bool PulseConnection::await(const std::function<bool()> &done, int waitMs)
{
    if (done())
        return true;
    if (m_stalled || waitMs <= 0 || !m_context)
        return false;
    ConnectWait wait{m_loop};
    pa_time_event *timer = pa_context_rttime_new(m_context, pa_rtclock_now() + pa_usec_t(waitMs) * 1000,
                                                 &PulseCallbacks::waitOver, &wait);
    while (!wait.over && !done())
        pa_threaded_mainloop_wait(m_loop);
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    if (done())
        return true;
    m_stalled = true;
    return false;
}

void PulseConnection::heardFrom()
{
    if (!m_stalled)
        return;
    m_stalled = false;
    // What a look found while the server did not answer is out of date now.
    if (m_sourcesChanged)
        m_sourcesChanged();
}

void PulseConnection::askSources()
{
    m_question = std::make_unique<SourceQuestion>(this);
    m_question->server = pa_context_get_server_info(m_context, &PulseCallbacks::serverInfo, m_question.get());
    m_question->sources = pa_context_get_source_info_list(m_context, &PulseCallbacks::sourceInfo, m_question.get());
}

void PulseConnection::askAgainSoon()
{
    if (!m_askAgain && m_context)
        m_askAgain = pa_context_rttime_new(m_context, pa_rtclock_now(), &PulseCallbacks::askAgain, this);
}

void PulseConnection::subscribe()
{
    pa_context_set_subscribe_callback(m_context, &PulseCallbacks::sourceEvent, this);
    if (pa_operation *o = pa_context_subscribe(
            m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr))
        pa_operation_unref(o);
}

void PulseConnection::watchSources(std::function<void()> changed)
{
    if (!m_loop)
        return;
    Lock lock(*this);
    const bool subscribed = bool(m_sourcesChanged);
    m_sourcesChanged = std::move(changed);
    if (m_sourcesChanged && !subscribed && m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        subscribe();
}

PulseConnection::Microphone PulseConnection::findMicrophone(QByteArray *source)
{
    if (!ready())
        return Microphone::NoServer;
    Lock lock(*this);
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return Microphone::NoServer;
    // An answer that came after its look gave up may be old by now: ask anew.
    if (m_question && m_question->over())
        m_question.reset();
    if (!m_question)
        askSources();
    // A connection that fails cancels both questions.
    if (!await([this] { return m_question->over(); }, kAnswerWaitMs))
        return Microphone::NoServer;   // still out: not asked again while it is
    const std::unique_ptr<SourceQuestion> q = std::move(m_question);
    if (!q->answered())
        return Microphone::NoServer;
    if (q->microphones.isEmpty())
        return Microphone::None;
    // The default source follows the desktop's choice; a monitor there is
    // passed over for a real microphone.
    if (source)
        *source = q->microphones.contains(q->defaultSource) ? QByteArray() : q->microphones.first();
    return Microphone::Found;
}

// --- PulseStream --------------------------------------------------------------

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, PcmSource *source, float volume,
                         Events events)
    : m_connection(std::move(connection)), m_source(source), m_volume(volume), m_events(std::move(events))
{
}

std::unique_ptr<PulseStream> PulseStream::open(std::shared_ptr<PulseConnection> connection, PcmSource *source,
                                               float volume, Events events, const QString &name,
                                               Buffering buffering)
{
    if (!connection)
        return nullptr;
    PulseConnection::Lock lock(*connection);
    pa_context *context = connection->context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
        return nullptr;
    std::unique_ptr<PulseStream> p(new PulseStream(connection, source, volume, std::move(events)));
    p->m_stream = pa_stream_new(context, name.toUtf8().constData(), &kSpec, nullptr);
    if (!p->m_stream)
        return nullptr;
    pa_stream_set_state_callback(p->m_stream, &PulseCallbacks::streamState, p.get());
    pa_stream_set_write_callback(p->m_stream, &PulseCallbacks::writeWanted, p.get());
    const bool followed = buffering == Buffering::Followed;
    if (followed) {
        pa_stream_set_started_callback(p->m_stream, &PulseCallbacks::playing, p.get());
        pa_stream_set_underflow_callback(p->m_stream, &PulseCallbacks::timingChanged, p.get());
        pa_stream_set_moved_callback(p->m_stream, &PulseCallbacks::timingChanged, p.get());
        pa_stream_set_latency_update_callback(p->m_stream, &PulseCallbacks::timingUpdated, p.get());
    }
    const pa_buffer_attr attr = followed ? PulseCallbacks::bufferFor(kStartLatencyUs)
                                         : PulseCallbacks::bufferFor(kWholeLatencyUs, kWholeRequestUs);
    // No device named: the default sink, and the server moves the stream when
    // the default changes.
    const auto flags = followed ? pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY)
                                : PA_STREAM_ADJUST_LATENCY;
    if (pa_stream_connect_playback(p->m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        pa_stream_set_state_callback(p->m_stream, nullptr, nullptr);
        p->dropCallbacks();
        pa_stream_unref(p->m_stream);
        p->m_stream = nullptr;
        return nullptr;
    }
    return p;
}

PulseStream::~PulseStream()
{
    PulseConnection::Lock lock(*m_connection);
    for (pa_time_event *e : {m_retry, m_timing})
        if (e)
            pa_threaded_mainloop_get_api(m_connection->m_loop)->time_free(e);
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
    }
    if (!m_stream)
        return;
    dropCallbacks();
    PulseCallbacks::letGo(m_stream);
}

void PulseStream::dropCallbacks()
{
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_started_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
}

void PulseStream::pump()
{
    if (m_ended || !m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    size_t room = pa_stream_writable_size(m_stream);
    if (room == size_t(-1))
        return;
    qint16 buffer[4096];
    while (room >= sizeof(qint16)) {
        const qint64 want = qint64(std::min(room, sizeof buffer)) & ~qint64(1);
        const qint64 n = m_source->read(reinterpret_cast<char *>(buffer), want);
        if (n <= 0)
            break;
        const float volume = m_volume;
        if (volume < 1.0f)
            for (qint64 i = 0; i < n / 2; ++i)
                buffer[i] = qint16(std::lround(buffer[i] * std::max(0.0f, volume)));
        if (pa_stream_write(m_stream, buffer, size_t(n), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;   // the stream is going; its state callback tells
        room -= size_t(n);
        if (!m_started) {
            m_started = true;
            if (m_events.started)
                m_events.started();
        }
    }
    if (m_source->drained()) {
        // Everything is written: played out, it is done.
        if (!m_drain)
            m_drain = pa_stream_drain(m_stream, &PulseCallbacks::drainDone, this);
    } else if (room >= sizeof(qint16) && !m_retry) {
        // Wanted, but not made yet: look again soon.
        m_retry = pa_context_rttime_new(pa_stream_get_context(m_stream), pa_rtclock_now() + kRetryUs,
                                        &PulseCallbacks::retry, this);
    }
}

qint64 PulseStream::playedMs() const
{
    Timing t;
    {
        std::lock_guard lock(m_timingMutex);
        t = m_last;
    }
    const qint64 us = t.playedUs + (t.running ? qint64(pa_rtclock_now()) - t.atUs : 0);
    m_playedMs = std::max(m_playedMs, us / 1000);
    return m_playedMs;
}

void PulseStream::askTiming()
{
    if (m_ended || !m_stream)
        return;
    if (pa_operation *o = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
        pa_operation_unref(o);
    pa_context *context = pa_stream_get_context(m_stream);
    if (m_timing)
        pa_context_rttime_restart(context, m_timing, pa_rtclock_now() + kTimingUs);
    else
        m_timing = pa_context_rttime_new(context, pa_rtclock_now() + kTimingUs, &PulseCallbacks::timingDue, this);
}

void PulseStream::timingArrived()
{
    // Only a stream that is there is asked: a failed one is never touched.
    pa_usec_t usec = 0;
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY || pa_stream_get_time(m_stream, &usec) < 0)
        return;
    const pa_timing_info *info = pa_stream_get_timing_info(m_stream);
    const Timing t{qint64(usec), qint64(pa_rtclock_now()), info && info->playing};
    // Stopped: asked again soon, unless everything is written (then it has played out).
    if (!t.running && m_timing && !m_drain)
        pa_context_rttime_restart(pa_stream_get_context(m_stream), m_timing, pa_usec_t(t.atUs) + kStoppedTimingUs);
    std::lock_guard lock(m_timingMutex);
    m_last = t;
}

void PulseStream::freeze()
{
    std::lock_guard lock(m_timingMutex);
    if (m_last.running) {
        const qint64 now = qint64(pa_rtclock_now());
        m_last = {m_last.playedUs + now - m_last.atUs, now, false};
    }
}

// --- PulseRecording -----------------------------------------------------------

PulseRecording::PulseRecording(std::shared_ptr<PulseConnection> connection, Events events)
    : m_connection(std::move(connection)), m_events(std::move(events))
{
}

std::unique_ptr<PulseRecording> PulseRecording::open(std::shared_ptr<PulseConnection> connection,
                                                     const QByteArray &source, int sampleRate, Events events,
                                                     const QString &name)
{
    if (!connection)
        return nullptr;
    PulseConnection::Lock lock(*connection);
    pa_context *context = connection->context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
        return nullptr;
    std::unique_ptr<PulseRecording> r(new PulseRecording(connection, std::move(events)));
    const pa_sample_spec mono = {PA_SAMPLE_S16LE, uint32_t(sampleRate), 1};
    r->m_stream = pa_stream_new(context, name.toUtf8().constData(), &mono, nullptr);
    if (!r->m_stream)
        return nullptr;
    pa_stream_set_state_callback(r->m_stream, &PulseCallbacks::recordState, r.get());
    pa_stream_set_read_callback(r->m_stream, &PulseCallbacks::readable, r.get());
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(kRecordPieceUs, &mono));
    if (pa_stream_connect_record(r->m_stream, source.isEmpty() ? nullptr : source.constData(), &attr,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
        pa_stream_set_state_callback(r->m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(r->m_stream, nullptr, nullptr);
        pa_stream_unref(r->m_stream);
        r->m_stream = nullptr;
        return nullptr;
    }
    return r;
}

PulseRecording::~PulseRecording()
{
    PulseConnection::Lock lock(*m_connection);
    if (!m_stream)
        return;
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    PulseCallbacks::letGo(m_stream);
}

void PulseRecording::read()
{
    const void *data = nullptr;
    size_t bytes = 0;
    for (;;) {
        const size_t waiting = pa_stream_readable_size(m_stream);
        if (m_ended || waiting == 0 || waiting == size_t(-1))
            return;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            return;
        if (data) {
            m_events.captured(static_cast<const char *>(data), bytes);
        } else {
            // A hole in the recording: heard as silence, so that time stays right.
            const QByteArray quiet(qsizetype(bytes), '\0');
            m_events.captured(quiet.constData(), bytes);
        }
        pa_stream_drop(m_stream);
    }
}

} // namespace horavox::agent
