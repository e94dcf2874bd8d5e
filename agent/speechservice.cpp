#include "agent/speechservice.h"

#include <QThread>
#include <QTimer>

#include <functional>
#include <system_error>
#include <thread>

namespace horavox::agent {

namespace {

// Runs work on a thread of its own and waits for it. Of what a thread frees,
// the C library keeps the last few blocks of each size for that thread until
// it ends, each keeping a page of its heap in memory: what espeak-ng frees
// goes back with a thread that ends at once, not with the long-lived
// speech thread.
template <typename Work>
void onThreadOfItsOwn(Work &&work)
{
    std::thread thread;
    try {
        thread = std::thread(std::ref(work));
    } catch (const std::system_error &) {
        work();
        return;
    }
    thread.join();
}

} // namespace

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
    QMetaObject::invokeMethod(m_worker, [this] {
        onThreadOfItsOwn([this] { m_engine = std::make_unique<SpeechEngine>(); });
        m_quiet = new QTimer(m_worker);
        m_quiet->setSingleShot(true);
        m_quiet->setInterval(kReleaseAfterQuietMs);
        // Timers of this thread never fire while it makes an utterance.
        connect(m_quiet, &QTimer::timeout, m_worker, [this] {
            if (!m_engine->holding())
                return;
            onThreadOfItsOwn([this] { m_engine->release(); });
            if (m_engine->holding())
                return;
            QMetaObject::invokeMethod(this, [this] { Q_EMIT released(); }, Qt::QueuedConnection);
        });
        m_engineReady.set_value();
        m_quiet->start();
    }, Qt::QueuedConnection);
}

void SpeechService::setReleaseAfterQuiet(int ms)
{
    QMetaObject::invokeMethod(m_worker, [this, ms] {
        m_quiet->setInterval(ms);
        if (m_quiet->isActive())
            m_quiet->start();
    }, Qt::QueuedConnection);
}

SpeechService::~SpeechService()
{
    // Cut the utterance being made, drop the queued ones, wait for the thread.
    {
        std::lock_guard lock(m_currentMutex);
        m_closing = true;
        if (m_current)
            m_current->cancel();
    }
    // A timer is stopped on its own thread.
    QMetaObject::invokeMethod(m_worker, [this] { delete m_quiet; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    // The engine was made in the thread; nothing uses it any more.
    m_engine.reset();
    delete m_thread;
}

QString SpeechService::voiceRefusal(const QString &voiceName)
{
    // The engine's list of refused voices never changes once it is made, so
    // this need not wait behind an utterance being made.
    m_engineMade.wait();
    return m_engine->voiceRefusal(voiceName);
}

quint64 SpeechService::synthesize(const QString &text, const Voice &voice, int ratePercent)
{
    const quint64 ticket = ++m_lastTicket;
    QMetaObject::invokeMethod(m_worker, [this, ticket, text, voice, ratePercent] {
        if (m_closing)
            return;
        Utterance u;
        onThreadOfItsOwn([&] { u = m_engine->synthesize(text, voice, ratePercent, &m_closing); });
        m_quiet->start();
        if (m_closing)
            return;
        // Delivered on the thread the service belongs to.
        QMetaObject::invokeMethod(this, [this, ticket, u = std::move(u)] { Q_EMIT ready(ticket, u); },
                                  Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return ticket;
}

quint64 SpeechService::stream(std::shared_ptr<SpeechStream> stream, const QString &text, const Voice &voice,
                              int ratePercent)
{
    const quint64 ticket = ++m_lastTicket;
    // Called on the speech thread, which ends before the service goes;
    // delivered on the service's own thread.
    stream->onFirstData = [this, ticket] {
        QMetaObject::invokeMethod(this, [this, ticket] { Q_EMIT streamStarted(ticket); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(m_worker, [this, stream = std::move(stream), text, voice, ratePercent] {
        if (m_closing)
            return;
        {
            // Under the lock, so that closing either sees this stream or stops it here.
            std::lock_guard lock(m_currentMutex);
            if (m_closing)
                return;
            m_current = stream;
        }
        // A listener that let go meanwhile has cancelled it: nothing is made.
        onThreadOfItsOwn([&] { m_engine->synthesizeInto(*stream, text, voice, ratePercent); });
        m_quiet->start();
        std::lock_guard lock(m_currentMutex);
        m_current.reset();
    }, Qt::QueuedConnection);
    return ticket;
}

} // namespace horavox::agent
