// The clock character's own commands, in the order they are added.
#pragma once

#include <QLatin1String>

#include <array>

namespace horavox::character {

struct CommandSpec
{
    QLatin1String name;     // reported back when chosen; compared exactly
    QLatin1String caption;  // listed to the user
    QLatin1String voice;    // what the user may say
};

inline constexpr std::array<CommandSpec, 9> kCommands{{
    {QLatin1String("Properties"), QLatin1String("Alter This Characters Properties"),
     QLatin1String("[Character] Properties")},
    {QLatin1String("Changechar"), QLatin1String("Change This Character"),
     QLatin1String("[Character] Change")},
    {QLatin1String("Introduce"), QLatin1String("Info about this character"),
     QLatin1String("(Introduction | Introduce)")},
    {QLatin1String("Stop"), QLatin1String("Stop Reading"), QLatin1String("Stop [Reading]")},
    // The trailing blank of the voice text is part of it.
    {QLatin1String("default"), QLatin1String("Take me to the clock"),
     QLatin1String("[Move Me]Home ")},
    {QLatin1String("Date"), QLatin1String("What date is it"), QLatin1String("What is the date?")},
    {QLatin1String("Shut"), QLatin1String("Shut Up"), QLatin1String("Shut Up")},
    {QLatin1String("Future"), QLatin1String("What does the future hold"),
     QLatin1String("Future")},
    {QLatin1String("exit"), QLatin1String("Exit Horavox"), QLatin1String("Exit")},
}};

// Title of the command set in the character's menu.
inline constexpr QLatin1String kCommandSetCaption("UK Horavox");

} // namespace horavox::character
