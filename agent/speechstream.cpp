/*
 * Hands samples and their events from a making thread to a listener, all under one mutex. push()
 * blocks while the unread sound has reached the limit; read() and discardTo() free room and wake
 * it. Events are collected separately through takeEvents(), and cancel() drops the waiting samples
 * and releases a blocked push().
 */
#include "agent/speechstream.h"

#include <algorithm>
#include <cstring>

namespace horavox::agent {

bool SpeechStream::push(const char *pcm, qsizetype bytes, QList<WordEvent> words, QList<MouthEvent> mouth)
{
    std::unique_lock lock(m_mutex);
    // Tested before the piece is added, so one piece may carry the total past the limit.
    m_room.wait(lock, [this] { return m_cancelled || m_made - m_read < m_ahead; });
    if (m_cancelled)
        return false;
    const bool first = !m_told && bytes > 0;
    m_told = m_told || first;
    if (bytes > 0)
        m_pending.emplace_back(pcm, bytes);
    m_made += bytes;
    m_words.append(std::move(words));
    m_mouth.append(std::move(mouth));
    // onFirstData runs unlocked, so it may call this stream without deadlock.
    lock.unlock();
    if (first && onFirstData)
        onFirstData();
    return true;
}

void SpeechStream::finish(bool timedOnly, qint64 durationMs)
{
    std::unique_lock lock(m_mutex);
    m_complete = true;
    m_timedOnly = timedOnly;
    m_timedMs = durationMs;
    // A stream that made no samples gives its one notice here.
    const bool first = !m_told;
    m_told = true;
    lock.unlock();
    if (first && onFirstData)
        onFirstData();
}

qsizetype SpeechStream::take(char *out, qint64 maxBytes)
{
    qsizetype n = 0;
    // With pieces of 4 and 8 bytes, taking 6 empties the first and leaves m_frontRead at 2.
    while (n < maxBytes && !m_pending.empty()) {
        const QByteArray &front = m_pending.front();
        const qsizetype k = qsizetype(std::min<qint64>(maxBytes - n, front.size() - m_frontRead));
        if (out)
            std::memcpy(out + n, front.constData() + m_frontRead, size_t(k));
        n += k;
        m_frontRead += k;
        if (m_frontRead == front.size()) {
            m_pending.pop_front();
            m_frontRead = 0;
        }
    }
    if (n > 0) {
        m_read += n;
        m_room.notify_all();
    }
    return n;
}

qsizetype SpeechStream::read(char *out, qsizetype maxBytes)
{
    std::lock_guard lock(m_mutex);
    return take(out, maxBytes);
}

void SpeechStream::discardTo(qint64 offset)
{
    std::lock_guard lock(m_mutex);
    // An offset already passed gives zero or less, and nothing is dropped.
    take(nullptr, offset - m_read);
}

void SpeechStream::takeEvents(QList<WordEvent> &words, QList<MouthEvent> &mouth)
{
    std::lock_guard lock(m_mutex);
    words.append(std::move(m_words));
    mouth.append(std::move(m_mouth));
    // A moved-from list has no promised content, so it is emptied explicitly.
    m_words.clear();
    m_mouth.clear();
}

void SpeechStream::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_pending.clear();
    m_frontRead = 0;
    m_room.notify_all();
}

qint64 SpeechStream::bytesMade() const { std::lock_guard lock(m_mutex); return m_made; }
qint64 SpeechStream::bytesRead() const { std::lock_guard lock(m_mutex); return m_read; }
bool SpeechStream::complete() const { std::lock_guard lock(m_mutex); return m_complete; }
bool SpeechStream::timedOnly() const { std::lock_guard lock(m_mutex); return m_timedOnly; }
qint64 SpeechStream::timedDurationMs() const { std::lock_guard lock(m_mutex); return m_timedMs; }
bool SpeechStream::hasData() const { std::lock_guard lock(m_mutex); return m_complete || m_made > 0; }

} // namespace horavox::agent
