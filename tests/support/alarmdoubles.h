// Test doubles of what the alarm's handlers and dialogs are given.
#pragma once

#include "alarm/captions.h"
#include "alarm/services.h"
#include "core/settingskeys.h"

#include <QStringList>

namespace horavox::test {

// The captions are plain public fields, so a test can preset one directly without raising writes;
// only the setters count.
class MemoryAlarmState final : public alarm::AlarmState
{
public:
    QString alarmCaption() const override { return alarm; }
    void setAlarmCaption(const QString &caption) override
    {
        alarm = caption;
        ++writes;
    }
    QString alarmMessageCaption() const override { return message; }
    void setAlarmMessageCaption(const QString &caption) override
    {
        message = caption;
        ++writes;
    }
    QString silenceCaption() const override { return sleep; }
    void setSilenceCaption(const QString &caption) override
    {
        sleep = caption;
        ++writes;
    }

    // A name before :: is looked up among namespaces and types only, so alarm:: still means the
    // namespace despite the member of that name.
    QString alarm = alarm::alarmNotSet();
    QString message =
        QStringLiteral("Alarm message = Wakeup, your alarm is going off, wake up now!");
    QString sleep = alarm::sleepTimeNotSet();
    // Shared by the three setters, and raised even when the caption stored equals the old one.
    int writes = 0;
};

// Records what was handed to say, and to the character, in one sequence.
class RecordingSpeech final : public alarm::Speaker, public alarm::CharacterRequests
{
public:
    void say(const QString &talk) override { calls.append(QStringLiteral("say ") + talk); }
    void stop() override { calls.append(QStringLiteral("stop")); }
    void play(const QString &animation) override
    {
        calls.append(QStringLiteral("play ") + animation);
    }
    // Only logged: character keeps its value, so standsAt() answers the same afterwards.
    void hideIfAsked() override { calls.append(QStringLiteral("hide if asked")); }
    // Left out of calls, which holds requests and not queries; empty until the test sets
    // character.
    std::optional<QRect> standsAt() const override { return character; }
    QStringList calls;
    // Where the character stands.
    std::optional<QRect> character;
};

} // namespace horavox::test
