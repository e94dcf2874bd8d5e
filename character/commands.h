// The clock character's own commands, in the order they are added.
#pragma once

#include "core/enumtable.h"

#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>

namespace horavox::character {

// One per row of kCommands, in the same order.
enum class Command { Properties, Changechar, Introduce, Stop, Default, Date, Shut, Future, Exit };

struct CommandSpec
{
    Command command;
    QLatin1String name;    // reported back when chosen; compared exactly
    QLatin1String caption; // listed to the user
    QLatin1String voice;   // what the user may say
};

inline constexpr std::array<CommandSpec, 9> kCommands{{
    {Command::Properties, QLatin1String("Properties"),
     QLatin1String("Alter This Characters Properties"), QLatin1String("[Character] Properties")},
    {Command::Changechar, QLatin1String("Changechar"), QLatin1String("Change This Character"),
     QLatin1String("[Character] Change")},
    {Command::Introduce, QLatin1String("Introduce"), QLatin1String("Info about this character"),
     QLatin1String("(Introduction | Introduce)")},
    {Command::Stop, QLatin1String("Stop"), QLatin1String("Stop Reading"),
     QLatin1String("Stop [Reading]")},
    // The trailing blank of the voice text is part of it.
    {Command::Default, QLatin1String("default"), QLatin1String("Take me to the clock"),
     QLatin1String("[Move Me]Home ")},
    {Command::Date, QLatin1String("Date"), QLatin1String("What date is it"),
     QLatin1String("What is the date?")},
    {Command::Shut, QLatin1String("Shut"), QLatin1String("Shut Up"), QLatin1String("Shut Up")},
    {Command::Future, QLatin1String("Future"), QLatin1String("What does the future hold"),
     QLatin1String("Future")},
    {Command::Exit, QLatin1String("exit"), QLatin1String("Exit Horavox"), QLatin1String("Exit")},
}};

static_assert(core::rowsInEnumOrder(kCommands, &CommandSpec::command));

// The command reported under name (compared exactly); nullopt for none of ours.
inline std::optional<Command> commandNamed(const QString &name)
{
    for (const CommandSpec &row : kCommands)
        if (name == row.name)
            return row.command;
    return std::nullopt;
}

// Title of the command set in the character's menu.
inline constexpr QLatin1String kCommandSetCaption("UK Horavox");

} // namespace horavox::character
