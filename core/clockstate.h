// ClockState: the clock's settings as one model.
//
// It holds the announcement choice, the captions of the alarm, the alarm
// message and the silence times, hide-after-talking, the time label's colours
// and the window position. The popup menu and the clock window show it;
// menu handlers change it through the setters; the minute tick and say read
// it. Every setter that changes a value emits changed() once; setting the
// value a field already has emits nothing; each restore emits it once.
//
// Values are kept in their stored forms: captions exactly as they were read
// or set (" 7" stays " 7"; the pure functions of minutetick.h and phrases.h
// read them), colours as ColourValue, the position as single-precision twips.
//
// Restoring happens in the two steps of start-up: restoreAtCreation() when the
// clock window is made (captions, colours, hide flag), restoreAtStartup() and
// restoreHideAfterTalking() two seconds later (announcement choice, position;
// the hide flag again). save() writes the exit's keys in their fixed order.
#pragma once

#include "core/settingsformat.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

namespace horavox::core {

class SettingsStore;

class ClockState : public QObject
{
    Q_OBJECT
public:
    explicit ClockState(QObject *parent = nullptr);
    ~ClockState() override;

    // None until the stored choice is restored, and when it is none of the four.
    Announce announce() const { return m_announce; }
    void setAnnounce(Announce choice);

    // The caption of mnuAlarm.
    QString alarmCaption() const { return m_alarmCaption; }
    void setAlarmCaption(const QString &caption);
    // The caption of mnu_alarmmessage.
    QString alarmMessageCaption() const { return m_alarmMessageCaption; }
    void setAlarmMessageCaption(const QString &caption);
    // The caption of mnu_sleep.
    QString silenceCaption() const { return m_silenceCaption; }
    void setSilenceCaption(const QString &caption);

    bool hideAfterTalking() const { return m_hideAfterTalking; }
    void setHideAfterTalking(bool hide);

    // The time label's colours. A value that is no known colour is refused
    // (false) and changes nothing.
    ColourValue foreColour() const { return m_foreColour; }
    bool setForeColour(ColourValue colour);
    ColourValue backColour() const { return m_backColour; }
    bool setBackColour(ColourValue colour);

    // The clock window's left and top edge in twips, screen coordinates.
    QPointF position() const { return m_position; }
    void setPosition(const QPointF &twips);

    // What the clock window's creation reads: the three captions, the colours
    // and the hide flag. A colour that does not convert keeps the initial one;
    // a hide flag that does not convert reads as False.
    void restoreAtCreation(const SettingsStore &store);
    // What the start-up restore reads first: the announcement choice (a
    // stored value that is none of the four changes nothing) and the position
    // (an edge beyond screenTwips is reset to 0).
    void restoreAtStartup(const SettingsStore &store, const QSizeF &screenTwips);
    // The hide flag, read again once the character is loaded.
    void restoreHideAfterTalking(const SettingsStore &store);
    // The exit's saving, in its order; an empty caption is stored as its default.
    void save(SettingsStore &store) const;

    // What an empty silence caption is stored as.
    static QString silenceWhenEmpty();

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    void assign(T &field, const T &value);

    Announce m_announce = Announce::None;
    QString m_alarmCaption;
    QString m_alarmMessageCaption;
    QString m_silenceCaption;
    bool m_hideAfterTalking = false;
    ColourValue m_foreColour = kWindowTextColour;
    ColourValue m_backColour = kWindowColour;
    QPointF m_position;
};

} // namespace horavox::core
