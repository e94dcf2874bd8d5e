#include "agent/speechservice.h"

#include <QThread>

namespace horavox::agent {

std::shared_ptr<SpeechService> SpeechService::shared()
{
    // espeak-ng's state is the process's; so is the thread that drives it.
    static std::weak_ptr<SpeechService> current;
    std::shared_ptr<SpeechService> s = current.lock();
    if (!s) {
        s.reset(new SpeechService);
        current = s;
    }
    return s;
}

SpeechService::SpeechService() : m_thread(new QThread), m_worker(new QObject)
{
    qRegisterMetaType<horavox::agent::Utterance>();
    m_thread->setObjectName(QStringLiteral("speech"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

SpeechService::~SpeechService()
{
    // Cut the utterance being made, drop the queued ones, wait for the thread.
    m_closing = true;
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    // The engine was made in the thread; nothing uses it any more.
    m_engine.reset();
    delete m_thread;
}

QString SpeechService::voiceRefusal(const QString &voiceName)
{
    QString why;
    QMetaObject::invokeMethod(m_worker, [this, &why, voiceName] {
        if (!m_engine)
            m_engine = std::make_unique<SpeechEngine>();
        why = m_engine->voiceRefusal(voiceName);
    }, Qt::BlockingQueuedConnection);
    return why;
}

quint64 SpeechService::synthesize(const QString &text, const Voice &voice, int ratePercent)
{
    const quint64 ticket = ++m_lastTicket;
    QMetaObject::invokeMethod(m_worker, [this, ticket, text, voice, ratePercent] {
        if (m_closing)
            return;
        if (!m_engine)
            m_engine = std::make_unique<SpeechEngine>();
        Utterance u = m_engine->synthesize(text, voice, ratePercent, &m_closing);
        if (m_closing)
            return;
        // Delivered on the thread the service belongs to.
        QMetaObject::invokeMethod(this, [this, ticket, u = std::move(u)] { Q_EMIT ready(ticket, u); },
                                  Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return ticket;
}

} // namespace horavox::agent
