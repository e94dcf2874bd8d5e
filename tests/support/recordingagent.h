// A test double of the character runtime: it loads nothing and draws nothing,
// but records every request in the same trace format as the real runtime.
#pragma once

#include "agent/agent.h"

#include <QPoint>
#include <QSet>
#include <QStringList>

#include <functional>

namespace horavox::test {

class RecordingControl;

class RecordingCharacter final : public agent::Character
{
    Q_OBJECT
public:
    RecordingCharacter(const QString &id, RecordingControl &control);

    int Width() const override { return 128; }
    int Height() const override { return 128; }
    // Where the last move asked for takes it (dropped by a stop).
    std::optional<QRect> screenRect() const override { return QRect(m_heading, QSize(128, 128)); }
    QString Name() const override { return id(); }
    QString Description() const override;

    // Lets a test choose a command as the user would from the character's menu.
    void choose(const QString &command) { Q_EMIT commandChosen(command); }

    // With the control's queueRequests set, requests wait until the test
    // lets the character carry them out; otherwise they are done at once.
    bool hasRequests() const override { return !m_queue.isEmpty(); }
    qsizetype pending() const { return m_queue.size(); }
    // Carries out every waiting request, in order.
    void finishRequests();
    // Where the last carried-out move took it, and whether it is in view.
    QPoint position() const { return m_position; }
    bool shown() const { return m_shown; }

protected:
    agent::Status doShow() override;
    agent::Status doHide() override;
    agent::Status doSpeak(const QString &) override { return enqueue([] {}); }
    agent::Status doPlay(const QString &animation) override;
    agent::Status doMoveTo(int x, int y, int) override;
    agent::Status doStop() override;

private:
    agent::Status enqueue(std::function<void()> effect);

    RecordingControl &m_control;
    QList<std::function<void()>> m_queue;
    QPoint m_position;
    QPoint m_heading;
    bool m_shown = false;
};

// Records every trace line issued while it exists.
class RecordingControl final : public agent::Control
{
    Q_OBJECT
public:
    explicit RecordingControl(QObject *parent = nullptr);
    ~RecordingControl() override;

    // Files (compared ignoring case, without folder) that fail to load.
    QSet<QString> missingFiles;
    // Animations (compared ignoring case) that characters lack.
    QSet<QString> missingAnimations;
    int propertySheetShown = 0;
    // Characters keep their requests queued until finishRequests().
    bool queueRequests = false;

    // Every trace line issued since the last clear().
    QStringList trace() const { return m_trace; }
    void clear() { m_trace.clear(); }

    std::shared_ptr<RecordingCharacter> recording(const QString &id) const;

protected:
    std::shared_ptr<agent::Character> createCharacter(const QString &id, const QString &file,
                                                      QString *error) override;
    void showPropertySheet(bool visible) override;

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg);
    QStringList m_trace;
    QtMessageHandler m_previous = nullptr;
};

} // namespace horavox::test
