// The captions that hold the alarm, its message and the quiet hours, as the
// dialogs build them from what the user typed. Plain functions.
#pragma once

#include <QString>

#include <optional>

namespace horavox::alarm {

// The hour and minute boxes hold at most two characters; longer texts are
// rejected, since the captions' layout has room for two.
inline constexpr int kBoxLength = 2;

inline QString alarmNotSet()
{
    return QStringLiteral("Alarm not set");
}
inline QString sleepTimeNotSet()
{
    return QStringLiteral("Sleep time not set");
}
inline QString alarmMessagePrefix()
{
    return QStringLiteral("Alarm message = ");
}

// "Alarm set for HH:MM" from the hour and minute boxes; nullopt when the
// entries are rejected (empty, not a whole number, hour outside 0-23 or
// minute outside 0-59). A one-character entry gets a leading "0"; a
// two-character entry is kept as typed (" 7").
std::optional<QString> alarmCaption(const QString &hourText, const QString &minuteText);

// "Alarm message = " + text; nullopt for an empty text.
std::optional<QString> alarmMessageCaption(const QString &text);
// The message the alarm speaks: the caption from its 17th character on
// (empty when the caption is no longer than the prefix).
QString alarmMessage(const QString &messageCaption);

// "Sleep time FF to TT" from the from and to boxes; nullopt when rejected
// (empty, not a number, outside 0-23 once rounded, or both hours equal).
std::optional<QString> sleepCaption(const QString &fromText, const QString &toText);

} // namespace horavox::alarm
