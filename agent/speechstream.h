// Speech handed from the speech thread to the sound output as it is made.
// The thread that makes it stays a few seconds ahead of what is heard and
// waits there, so memory does not grow with the length of the text.
#pragma once

#include "agent/speechengine.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace horavox::agent {

class SpeechStream
{
public:
    // How much unplayed sound may wait before the maker waits, by default:
    // an announcement is made whole at once, so another character's
    // utterance never waits long behind it; a long text holds no more.
    static constexpr qsizetype kDefaultAheadBytes = 8 * 22050 * 2;
    explicit SpeechStream(qsizetype aheadBytes = kDefaultAheadBytes) : m_ahead(aheadBytes) {}
    SpeechStream(const SpeechStream &) = delete;
    SpeechStream &operator=(const SpeechStream &) = delete;

    // Called once, on the maker's thread, when the first samples are made or
    // the stream completes without any. Set before the maker starts.
    std::function<void()> onFirstData;

    // --- the maker (speech thread) ---
    // Adds samples and the events that came with them; waits while the
    // listener is far enough behind. False once cancelled.
    bool push(const char *pcm, qsizetype bytes, QList<WordEvent> words, QList<MouthEvent> mouth);
    // Nothing more comes. timedOnly: there is no sound, only the events of an
    // estimated utterance lasting durationMs.
    void finish(bool timedOnly = false, qint64 durationMs = 0);

    // --- the listener ---
    // Takes up to maxBytes of what has not been read yet; 0 when nothing waits.
    qsizetype read(char *out, qsizetype maxBytes);
    // Drops what was made up to the absolute byte offset (sound played without a device).
    void discardTo(qint64 offset);
    // Moves the events that came since the last call to the end of the lists.
    void takeEvents(QList<WordEvent> &words, QList<MouthEvent> &mouth);
    // Stops the maker; it returns from push() at once.
    void cancel();

    qint64 bytesMade() const;
    qint64 bytesRead() const;
    bool complete() const;
    bool timedOnly() const;
    qint64 timedDurationMs() const;
    bool hasData() const;   // something was made, or the stream is complete

private:
    // Moves up to maxBytes of what waits to out (or drops them when out is
    // null); called with the lock held.
    qsizetype take(char *out, qint64 maxBytes);

    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    const qsizetype m_ahead;
    // Made and not read yet, in the pieces the maker handed over: each goes
    // once read, so what is held never outgrows the distance ahead.
    std::deque<QByteArray> m_pending;
    qsizetype m_frontRead = 0;   // of m_pending.front()
    qint64 m_made = 0;
    qint64 m_read = 0;
    QList<WordEvent> m_words;
    QList<MouthEvent> m_mouth;
    bool m_complete = false;
    bool m_cancelled = false;
    bool m_timedOnly = false;
    qint64 m_timedMs = 0;
    bool m_told = false;
};

// Holds a stream for its listener and cancels it when let go, so that the
// maker never waits for a listener that has gone.
class StreamHandle
{
public:
    StreamHandle() = default;
    explicit StreamHandle(std::shared_ptr<SpeechStream> s) : m_stream(std::move(s)) {}
    StreamHandle(StreamHandle &&) noexcept = default;
    StreamHandle &operator=(StreamHandle &&other) noexcept
    {
        if (this != &other) {
            release();
            m_stream = std::move(other.m_stream);
        }
        return *this;
    }
    ~StreamHandle() { release(); }

    SpeechStream *get() const { return m_stream.get(); }
    const std::shared_ptr<SpeechStream> &shared() const { return m_stream; }
    SpeechStream *operator->() const { return m_stream.get(); }
    explicit operator bool() const { return m_stream != nullptr; }
    void release()
    {
        if (m_stream)
            m_stream->cancel();
        m_stream.reset();
    }

private:
    std::shared_ptr<SpeechStream> m_stream;
};

} // namespace horavox::agent
