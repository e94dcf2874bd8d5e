// A loaded character of the real runtime: its request queue and the window,
// balloon and voice that carry the requests out.
#pragma once

#include "agent/agent.h"
#include "agent/characterfile.h"

#include <QPoint>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

namespace horavox::agent {

// What a character is asked to do, as it waits in the queue.
struct Request
{
    enum class Kind { Show, Hide, Speak, Play, Move };
    Kind kind = Kind::Show;
    QString text;                       // Speak
    const Animation *animation = nullptr;  // Play
    QPoint target;                      // Move
    int speedMs = -1;                   // Move

    static Request make(Kind kind) { Request r; r.kind = kind; return r; }
    QString describe() const;
};

// The services every character of a runtime shares.
struct CharacterServices
{
    std::function<qint64()> elapsedMs;
    std::function<void()> showOptions;
};

class RuntimeCharacter final : public Character
{
    Q_OBJECT
public:
    RuntimeCharacter(const QString &id, CharacterData data, CharacterServices services);
    ~RuntimeCharacter() override;

    int Width() const override { return m_data.frameSize.width(); }
    int Height() const override { return m_data.frameSize.height(); }
    QString Name() const override { return m_data.name; }
    QString Description() const override { return m_data.description; }

    const CharacterData &data() const { return m_data; }
    // The requests still waiting, the running one not included.
    qsizetype pending() const { return qsizetype(m_queue.size()); }
    bool busy() const { return m_current.has_value(); }

Q_SIGNALS:
    // A request began or ended (Request::describe()), for tests and benchmarks.
    void requestStarted(const QString &what);
    void requestFinished(const QString &what);

protected:
    Status doShow() override;
    Status doHide() override;
    Status doSpeak(const QString &text) override;
    Status doPlay(const QString &animation) override;
    Status doMoveTo(int x, int y, int speed) override;
    Status doStop() override;
    void unloaded() override;

private:
    Status enqueue(Request request);
    void startNext();
    void finishCurrent();

    CharacterData m_data;
    CharacterServices m_services;
    std::deque<Request> m_queue;
    std::optional<Request> m_current;
    QTimer m_tick;
};

} // namespace horavox::agent
