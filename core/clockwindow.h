// frm_clock: the clock face, owner of everything that lives as long as the program.
//
// Note for the character host: besides the members of the first sketch the
// constructor now takes the Dialogs, and there are dialogs(), checkboxes(),
// startupFinished() and the signal unloaded(). A CharacterSetter that returns
// false has shown its own message; start-up then ends the program without saving.
#pragma once

#include "agent/agent.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/menutree.h"
#include "core/minutetick.h"
#include "core/settingsformat.h"
#include "core/settingsstore.h"

#include <QLabel>
#include <QTimer>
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
                Beeper &beeper, Dialogs &dialogs, QWidget *parent = nullptr);
    ~ClockWindow() override;

    const Clock &clock() const { return m_clock; }
    SettingsStore &settings() { return m_settings; }
    agent::Control &Agent1() { return m_agent1; }
    MenuTree &menu() { return *m_menu; }
    QLabel *lab_time() const { return m_labTime; }
    Beeper &beeper() { return m_beeper; }
    Dialogs &dialogs() { return *m_dialogs; }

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

    // characterset: the character host's step (see character/host.h). Returns
    // false when it failed and has reported it. Without one, the character is
    // only taken over and shown.
    using CharacterSetter = std::function<bool(const QString &name)>;
    void setCharacterSetter(CharacterSetter setter) { m_characterSetter = std::move(setter); }

    // The one-time restore two seconds after the window first showed: closes
    // the splash, restores the announcement choice and position, loads the
    // stored character and hands it to characterset. False when start-up
    // failed; the failure has been reported and the caller ends the program.
    bool checkboxes(QWidget *splash = nullptr);
    // checkboxes has finished successfully.
    bool startupFinished() const { return m_ticker.released(); }

    // Form_Unload's saving, in its order.
    void saveSettings();

    // The announcement choice as the menu holds it.
    Announce announceChoice() const;

    // The time label's colours (see settingsformat.h for the encoding).
    ColourValue foreColour() const { return m_foreColour; }
    ColourValue backColour() const { return m_backColour; }
    void setForeColour(ColourValue colour);
    void setBackColour(ColourValue colour);

    // clock_Timer: one tick of the minute timer, now; re-arms the timer for
    // just after the next minute begins.
    void clock_Timer();
    const QTimer &clockTimer() const { return m_tickTimer; }
    // mnu_forecolour_Click / mnu_bakcolour_Click.
    void chooseForeColour();
    void chooseBackColour();

Q_SIGNALS:
    // The minute tick found the alarm due (alarmclock runs on it).
    void alarmDue();
    // Face double-clicked (lab_time_DblClick runs saytime itself; this is for observers).
    void faceDoubleClicked();
    // Right button released on the face at globalPos; the window then pops the
    // menu up itself, centred on it. For observers.
    void faceMenuRequested(const QPoint &globalPos);
    // Form_Unload has saved the settings; the window is closing.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void formLoad();
    void applyColours();
    void armTick();
    void act(const TickDecision &decision);
    void refreshFace();
    void popupAt(const QPoint &globalPos);
    std::optional<ColourValue> askColour(ColourValue current);

    const Clock &m_clock;
    SettingsStore &m_settings;
    agent::Control &m_agent1;
    Beeper &m_beeper;
    Dialogs *m_dialogs = nullptr;
    MenuTree *m_menu = nullptr;
    QLabel *m_labTime = nullptr;
    QTimer m_tickTimer;
    MinuteTicker m_ticker;
    agent::CharacterPtr m_currentCharacter;
    bool m_hideAfterTalking = false;
    int m_nextGesture = 1;
    CharacterSetter m_characterSetter;
    ColourValue m_foreColour = kWindowTextColour;
    ColourValue m_backColour = kWindowColour;
    // The colour dialog's value, shared by both colour items.
    std::optional<QColor> m_dialogColour;
    // Drag state: the grabbed point (pixels into the label) while dragging.
    std::optional<QPoint> m_grab;
};

} // namespace horavox::core
