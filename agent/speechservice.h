// Speech synthesis off the user-interface thread. espeak-ng keeps global
// state, so one thread per process makes every utterance, one after another;
// a long text never stalls the windows while it is made.
#pragma once

#include "agent/speechengine.h"

#include <QObject>

#include <atomic>
#include <memory>

class QThread;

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
    // SpeechEngine::voiceRefusal, asked of the speech thread: waits for it, so
    // call it from a thread that may wait (a character being loaded), never
    // from the speech thread itself.
    QString voiceRefusal(const QString &voiceName);

Q_SIGNALS:
    void ready(quint64 ticket, const horavox::agent::Utterance &utterance);

private:
    SpeechService();

    QThread *m_thread;
    QObject *m_worker;                     // lives in m_thread
    std::unique_ptr<SpeechEngine> m_engine; // made and used in m_thread only
    std::atomic<bool> m_closing{false};
    quint64 m_lastTicket = 0;
};

} // namespace horavox::agent
