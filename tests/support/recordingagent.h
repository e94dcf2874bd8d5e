// A test double of the character runtime: it loads nothing and draws nothing,
// but records every request in the same trace format as the real runtime.
#pragma once

#include "agent/agent.h"

#include <QSet>
#include <QStringList>

namespace horavox::test {

class RecordingControl;

class RecordingCharacter final : public agent::Character
{
    Q_OBJECT
public:
    RecordingCharacter(const QString &id, RecordingControl &control);

    int Width() const override { return 128; }
    int Height() const override { return 128; }
    QString Name() const override { return id(); }
    QString Description() const override;

    // Lets a test choose a command as the user would from the character's menu.
    void choose(const QString &command) { Q_EMIT commandChosen(command); }

protected:
    agent::Status doShow() override { return {}; }
    agent::Status doHide() override { return {}; }
    agent::Status doSpeak(const QString &) override { return {}; }
    agent::Status doPlay(const QString &animation) override;
    agent::Status doMoveTo(int, int, int) override { return {}; }
    agent::Status doStop() override { return {}; }

private:
    RecordingControl &m_control;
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
