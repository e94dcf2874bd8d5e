// Puts the alarm and the quiet hours into a clock window: the state they
// change, the speaking pipeline, the character, the menu items and the tick.
#pragma once

#include "alarm/alarmmenu.h"
#include "alarm/services.h"
#include "core/services.h"

#include <QObject>

namespace horavox::core {
class ClockWindow;
}

namespace horavox::alarm {

class ClockBinding : public QObject, private AlarmState, private Speaker, private CharacterRequests
{
    Q_OBJECT
public:
    // Lives as a child of the window and goes away with it; the dialogs
    // belong to the window too.
    ClockBinding(const core::Services &services, core::ClockWindow &window);
    ~ClockBinding() override;

    AlarmMenu &menu() { return m_menu; }

private:
    QString alarmCaption() const override;
    void setAlarmCaption(const QString &caption) override;
    QString alarmMessageCaption() const override;
    void setAlarmMessageCaption(const QString &caption) override;
    QString silenceCaption() const override;
    void setSilenceCaption(const QString &caption) override;
    void say(const QString &talk) override;
    void stop() override;
    void play(const QString &animation) override;
    void hideIfAsked() override;
    std::optional<QRect> standsAt() const override;

    core::ClockState &m_state;
    core::Speaker &m_speaker;
    AlarmMenu m_menu;
};

} // namespace horavox::alarm
