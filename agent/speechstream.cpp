#include "agent/speechstream.h"

#include <algorithm>
#include <cstring>

namespace horavox::agent {

bool SpeechStream::push(const char *pcm, qsizetype bytes, QList<WordEvent> words, QList<MouthEvent> mouth)
{
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [this] { return m_cancelled || m_made - m_read < m_ahead; });
    if (m_cancelled)
        return false;
    const bool first = !m_told && bytes > 0;
    m_told = m_told || first;
    // Compact now and then rather than on every read.
    if (m_pendingStart > 0 && m_pendingStart >= m_pending.size() / 2) {
        m_pending.remove(0, m_pendingStart);
        m_pendingStart = 0;
    }
    m_pending.append(pcm, bytes);
    m_made += bytes;
    m_words.append(std::move(words));
    m_mouth.append(std::move(mouth));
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
    const bool first = !m_told;
    m_told = true;
    lock.unlock();
    if (first && onFirstData)
        onFirstData();
}

qsizetype SpeechStream::read(char *out, qsizetype maxBytes)
{
    std::lock_guard lock(m_mutex);
    const qsizetype n = std::min<qsizetype>(maxBytes, m_pending.size() - m_pendingStart);
    if (n <= 0)
        return 0;
    std::memcpy(out, m_pending.constData() + m_pendingStart, size_t(n));
    m_pendingStart += n;
    m_read += n;
    m_room.notify_all();
    return n;
}

void SpeechStream::discardTo(qint64 offset)
{
    std::lock_guard lock(m_mutex);
    const qint64 n = std::min<qint64>(offset - m_read, m_pending.size() - m_pendingStart);
    if (n <= 0)
        return;
    m_pendingStart += qsizetype(n);
    m_read += n;
    m_room.notify_all();
}

void SpeechStream::takeEvents(QList<WordEvent> &words, QList<MouthEvent> &mouth)
{
    std::lock_guard lock(m_mutex);
    words.append(std::move(m_words));
    mouth.append(std::move(m_mouth));
    m_words.clear();
    m_mouth.clear();
}

void SpeechStream::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_pending.clear();
    m_pendingStart = 0;
    m_room.notify_all();
}

qint64 SpeechStream::bytesMade() const { std::lock_guard lock(m_mutex); return m_made; }
qint64 SpeechStream::bytesRead() const { std::lock_guard lock(m_mutex); return m_read; }
bool SpeechStream::complete() const { std::lock_guard lock(m_mutex); return m_complete; }
bool SpeechStream::timedOnly() const { std::lock_guard lock(m_mutex); return m_timedOnly; }
qint64 SpeechStream::timedDurationMs() const { std::lock_guard lock(m_mutex); return m_timedMs; }
bool SpeechStream::hasData() const { std::lock_guard lock(m_mutex); return m_complete || m_made > 0; }

} // namespace horavox::agent
