// frm_clock: the clock face, owner of everything that lives as long as the program.
#pragma once

#include "agent/agent.h"
#include "core/clock.h"
#include "core/menutree.h"
#include "core/settingsstore.h"

#include <QLabel>
#include <QWidget>

#include <functional>

namespace horavox::core {

// Sounds the system beep (the runtime plays a tone; tests count calls).
class Beeper
{
public:
    virtual ~Beeper() = default;
    virtual void beep() = 0;
};

class ClockWindow : public QWidget
{
    Q_OBJECT
public:
    ClockWindow(const Clock &clock, SettingsStore &settings, agent::Control &agent1,
                Beeper &beeper, QWidget *parent = nullptr);
    ~ClockWindow() override;

    const Clock &clock() const { return m_clock; }
    SettingsStore &settings() { return m_settings; }
    agent::Control &Agent1() { return m_agent1; }
    MenuTree &menu() { return *m_menu; }
    QLabel *lab_time() const { return m_labTime; }
    Beeper &beeper() { return m_beeper; }

    agent::CharacterPtr currentcharacter() const { return m_currentCharacter; }
    void setCurrentCharacter(agent::CharacterPtr c) { m_currentCharacter = std::move(c); }

    bool hideaftertalking() const { return m_hideAfterTalking; }
    // Also sets the check mark of mnu_hide.
    void setHideAfterTalking(bool hide);
    int nextgesture() const { return m_nextGesture; }

    // The speaking pipeline; every utterance but the greeting and the arrival words.
    void say(const QString &talk);
    // Says the time shown on the face.
    void saytime();

    // Window geometry in twips (15 per logical pixel), screen coordinates.
    QRect geometryTwips() const;

    // Run by start-up two seconds after the window first shows; returns false
    // when start-up failed (the caller shows the message and ends the program).
    // characterset: the character host's step (see character/host.h).
    using CharacterSetter = std::function<bool(const QString &name)>;
    void setCharacterSetter(CharacterSetter setter) { m_characterSetter = std::move(setter); }

    // Form_Unload's saving, in its order.
    void saveSettings();

Q_SIGNALS:
    // The minute tick found the alarm due (alarmclock runs on it).
    void alarmDue();
    // Face double-clicked (lab_time_DblClick runs saytime itself; this is for observers).
    void faceDoubleClicked();
    // Right button released on the face: the popup opens at globalPos (centred on it).
    void faceMenuRequested(const QPoint &globalPos);

private:
    const Clock &m_clock;
    SettingsStore &m_settings;
    agent::Control &m_agent1;
    Beeper &m_beeper;
    MenuTree *m_menu = nullptr;
    QLabel *m_labTime = nullptr;
    agent::CharacterPtr m_currentCharacter;
    bool m_hideAfterTalking = false;
    int m_nextGesture = 1;
    CharacterSetter m_characterSetter;
};

} // namespace horavox::core
