// Every stored key in one table: its name, its group and the value read when
// it is missing. Readers go through the table; no key name or default is
// spelled anywhere else.
#pragma once

#include "core/enumtable.h"

#include <QLatin1String>
#include <QString>

#include <array>

namespace horavox::core {

enum class Key {
    Announce,
    FormX,
    FormY,
    ForeColour,
    BackColour,
    charhide,
    AlarmTime,
    AlarmMessage,
    QuietTime,
    LastCharacter,
    UserName,
    StartupMessage,
};

struct KeySpec
{
    Key key;
    QLatin1String name;
    QLatin1String group;
    // What reading a missing key gives; empty for the keys that have none
    // (the colours keep the label's initial colour, StartupMessage is never read).
    QLatin1String fallback;
};

inline constexpr QLatin1String kDataGroup("Data");

inline constexpr std::array<KeySpec, 12> kKeys{{
    {Key::Announce, QLatin1String("Announce"), kDataGroup, QLatin1String("15")},
    {Key::FormX, QLatin1String("FormX"), kDataGroup, QLatin1String("0")},
    {Key::FormY, QLatin1String("FormY"), kDataGroup, QLatin1String("0")},
    {Key::ForeColour, QLatin1String("ForeColour"), kDataGroup, {}},
    {Key::BackColour, QLatin1String("BackColour"), kDataGroup, {}},
    {Key::charhide, QLatin1String("charhide"), kDataGroup, QLatin1String("False")},
    {Key::AlarmTime, QLatin1String("AlarmTime"), kDataGroup,
     QLatin1String("Alarm not set")},
    {Key::AlarmMessage, QLatin1String("AlarmMessage"), kDataGroup,
     QLatin1String("Alarm message = Wakeup, your alarm is going off, wake up now!")},
    {Key::QuietTime, QLatin1String("QuietTime"), kDataGroup,
     QLatin1String("Sleep time not set")},
    {Key::LastCharacter, QLatin1String("LastCharacter"), kDataGroup,
     QLatin1String("Merlin")},
    {Key::UserName, QLatin1String("UserName"), kDataGroup, QLatin1String("Nobody")},
    {Key::StartupMessage, QLatin1String("StartupMessage"), kDataGroup,
     QLatin1String("Welcome to Horavox")},
}};

constexpr const KeySpec &keySpec(Key key)
{
    return kKeys[static_cast<std::size_t>(key)];
}

static_assert(rowsInEnumOrder(kKeys, &KeySpec::key));

inline QString keyName(Key key)
{
    return QString(keySpec(key).name);
}
inline QString keyDefault(Key key)
{
    return QString(keySpec(key).fallback);
}

} // namespace horavox::core
