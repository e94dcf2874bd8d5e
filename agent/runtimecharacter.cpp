#include "agent/runtimecharacter.h"

namespace horavox::agent {

QString Request::describe() const
{
    switch (kind) {
    case Kind::Show: return QStringLiteral("Show");
    case Kind::Hide: return QStringLiteral("Hide");
    case Kind::Speak: return QStringLiteral("Speak ") + text;
    case Kind::Play: return QStringLiteral("Play ") + (animation ? animation->name : QString());
    case Kind::Move:
        return QStringLiteral("MoveTo %1,%2").arg(target.x()).arg(target.y());
    }
    return {};
}

RuntimeCharacter::RuntimeCharacter(const QString &id, CharacterData data, CharacterServices services)
    : Character(id), m_data(std::move(data)), m_services(std::move(services))
{
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &RuntimeCharacter::finishCurrent);
}

RuntimeCharacter::~RuntimeCharacter() = default;

Status RuntimeCharacter::enqueue(Request request)
{
    m_queue.push_back(std::move(request));
    startNext();
    return {};
}

void RuntimeCharacter::startNext()
{
    if (m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    Q_EMIT requestStarted(m_current->describe());
    m_tick.start(0);
}

void RuntimeCharacter::finishCurrent()
{
    if (!m_current)
        return;
    const QString what = m_current->describe();
    m_current.reset();
    Q_EMIT requestFinished(what);
    startNext();
}

Status RuntimeCharacter::doShow() { return enqueue(Request::make(Request::Kind::Show)); }
Status RuntimeCharacter::doHide() { return enqueue(Request::make(Request::Kind::Hide)); }

Status RuntimeCharacter::doSpeak(const QString &text)
{
    Request r = Request::make(Request::Kind::Speak);
    r.text = text;
    return enqueue(std::move(r));
}

Status RuntimeCharacter::doPlay(const QString &animation)
{
    const Animation *a = m_data.animation(animation);
    if (!a)
        return Status::failure(QStringLiteral("%1 has no animation \"%2\"").arg(m_data.name, animation));
    Request r = Request::make(Request::Kind::Play);
    r.animation = a;
    return enqueue(std::move(r));
}

Status RuntimeCharacter::doMoveTo(int x, int y, int speed)
{
    Request r = Request::make(Request::Kind::Move);
    r.target = QPoint(x, y);
    r.speedMs = speed;
    return enqueue(std::move(r));
}

Status RuntimeCharacter::doStop()
{
    m_queue.clear();
    m_current.reset();
    m_tick.stop();
    return {};
}

void RuntimeCharacter::unloaded()
{
    doStop();
}

} // namespace horavox::agent
