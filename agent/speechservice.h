// Speech synthesis off the user-interface thread. espeak-ng keeps global
// state, so one thread per process makes every utterance, one after another;
// a long text never stalls the windows while it is made. After a quiet spell
// the thread lets go of espeak-ng, until the next utterance.
#pragma once

#include "agent/speechengine.h"
#include "agent/speechstream.h"

#include <QObject>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

class QThread;
class QTimer;

namespace horavox::agent {

class SpeechService : public QObject
{
    Q_OBJECT
public:
    // The process's speech thread, started on first use and ended when the
    // last holder lets go.
    static std::shared_ptr<SpeechService> shared();
    ~SpeechService() override;

    // Queues an utterance; ready() brings it back with the returned ticket.
    quint64 synthesize(const QString &text, const Voice &voice, int ratePercent);
    // Queues an utterance made into stream as it goes; streamStarted() tells
    // when its first samples (or, without sound, its estimated words) are there.
    quint64 stream(std::shared_ptr<SpeechStream> stream, const QString &text, const Voice &voice,
                   int ratePercent);
    // SpeechEngine::voiceRefusal; waits until the speech thread has made its
    // engine, so never call it from the speech thread itself.
    QString voiceRefusal(const QString &voiceName);

    static constexpr int kReleaseAfterQuietMs = 30000;
    // How long after the last utterance was made espeak-ng is let go.
    void setReleaseAfterQuiet(int ms);

Q_SIGNALS:
    void ready(quint64 ticket, const horavox::agent::Utterance &utterance);
    void streamStarted(quint64 ticket);
    // The speech thread let go of espeak-ng after a quiet spell.
    void released();

private:
    SpeechService();

    QThread *m_thread;
    QObject *m_worker;                     // lives in m_thread
    QTimer *m_quiet = nullptr;             // in m_thread: runs from the last utterance to the release
    std::unique_ptr<SpeechEngine> m_engine; // made and used in m_thread only (but for voiceRefusal)
    std::promise<void> m_engineReady;
    std::shared_future<void> m_engineMade = m_engineReady.get_future().share();
    std::atomic<bool> m_closing{false};
    std::mutex m_currentMutex;
    std::shared_ptr<SpeechStream> m_current;   // the stream being made, cut when closing
    quint64 m_lastTicket = 0;
};

} // namespace horavox::agent
