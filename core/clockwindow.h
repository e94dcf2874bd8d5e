// frm_clock: the clock face. It shows the time, can be dragged, pops up the
// menu, and shows the clock's state (ClockState): the menu's captions and
// check marks and the label's colours follow the model, and its position is
// the window's. Its services come from the composition root (services.h).
// A CharacterSetter that returns false has shown its own message; start-up
// then ends the program without saving.
#pragma once

#include "core/menutree.h"
#include "core/minutetick.h"
#include "core/services.h"
#include "core/settingsformat.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace horavox::agent {
class Character;
}

namespace horavox::core {

class ClockWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ClockWindow(const Services &services, QWidget *parent = nullptr);
    ~ClockWindow() override;

    MenuTree &menu() { return *m_menu; }
    QLabel *lab_time() const { return m_labTime; }

    // The character has just been asked to come, greet and walk to the clock:
    // an announcement or alarm that falls due meanwhile waits until it has
    // carried all that out, so that it arrives and then speaks.
    void awaitArrival(const std::shared_ptr<agent::Character> &character);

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

    // Saves the clock's state, as at a normal exit. False when the store
    // could not be saved (standard error says so, and saveFailed() is emitted).
    bool saveSettings();
    // Ends the program as the user asked (the Exit item, the character's exit
    // command): closes the window, and a save that fails is also shown in a
    // message box before the program ends.
    void exitProgram();

    // One tick of the minute timer, now; re-arms the timer for
    // just after the next minute begins.
    void clock_Timer();
    const QTimer &clockTimer() const { return m_tickTimer; }
    // The colour items: the colour dialog, then the label's text or background colour.
    void chooseForeColour();
    void chooseBackColour();

Q_SIGNALS:
    // The minute tick found the alarm due (alarmclock runs on it).
    void alarmDue();
    // Face double-clicked (the window runs saytime itself; this is for observers).
    void faceDoubleClicked();
    // Right button released on the face at globalPos; the window then pops the
    // menu up itself, centred on it. For observers.
    void faceMenuRequested(const QPoint &globalPos);
    // The window is closing; the settings are saved if start-up had finished.
    void unloaded();
    // Saving the settings failed: which file and why.
    void saveFailed(const QString &why);

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setUp();
    // Captions, check marks, colours and position from the model.
    void showState();
    void applyColours();
    void armTick();
    void act(const TickDecision &decision);
    bool arriving() const;
    void arrived();
    void refreshFace();
    void popupAt(const QPoint &globalPos);
    std::optional<ColourValue> askColour(ColourValue current);

    Services m_services;
    MenuTree *m_menu = nullptr;
    QLabel *m_labTime = nullptr;
    QTimer m_tickTimer;
    MinuteTicker m_ticker;
    // The character still on its way to the clock, and what waits for it.
    std::weak_ptr<agent::Character> m_arriving;
    QMetaObject::Connection m_arrival;
    TickDecision m_held;
    CharacterSetter m_characterSetter;
    // The colour dialog's value, shared by both colour items.
    std::optional<QColor> m_dialogColour;
    // Set by exitProgram: the closing was the user's own.
    bool m_userExit = false;
    // Drag state: the grabbed point (pixels into the label) while dragging.
    std::optional<QPoint> m_grab;
};

} // namespace horavox::core
