// What the alarm and the quiet hours need of the rest of the program, each
// as small as the user of it needs. app/ hands in the real ones.
#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace horavox::alarm {

// The three captions of the clock's state that hold the alarm, its message
// and the quiet hours.
class AlarmState
{
public:
    virtual ~AlarmState() = default;
    virtual QString alarmCaption() const = 0;
    virtual void setAlarmCaption(const QString &caption) = 0;
    virtual QString alarmMessageCaption() const = 0;
    virtual void setAlarmMessageCaption(const QString &caption) = 0;
    virtual QString silenceCaption() const = 0;
    virtual void setSilenceCaption(const QString &caption) = 0;
};

// The speaking pipeline: quiet hours, stop, show, speak, gesture, hide.
class Speaker
{
public:
    virtual ~Speaker() = default;
    virtual void say(const QString &talk) = 0;
};

// The two requests the alarm makes of the clock's character directly.
class CharacterRequests
{
public:
    virtual ~CharacterRequests() = default;
    // Ends what the character is doing and drops what it has queued.
    virtual void stop() = 0;
    virtual void play(const QString &animation) = 0;
    // Hides the character again if the user asked for it to hide after talking.
    virtual void hideIfAsked() = 0;
    // Where the character stands (or is going) on the screen, so that the
    // dialogs keep out of its way; empty when there is no character.
    virtual std::optional<QRect> standsAt() const = 0;
};

} // namespace horavox::alarm
