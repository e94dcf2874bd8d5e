// A clock window with the recording runtime and the character host on it.
#pragma once

#include "agent/agent.h"
#include "character/host.h"
#include "core/clockwindow.h"
#include "tests/support/services.h"

#include <QJsonArray>
#include <QStringList>

namespace horavox::test {

// Screen 12000 twips wide (800 pixels, as the offscreen screen is).
inline constexpr double kScreenTwips = 12000;

struct HostRig
{
    HostRig();

    // Loads name from name + ".acs" and hands it to characterset; clears the trace.
    bool setCharacter(const QString &name);

    TestServices doubles{QDateTime(QDate(2026, 12, 17), QTime(12, 0))};
    ManualClock &clock = doubles.clock;
    MemorySettingsStore &settings = doubles.settings;
    RecordingControl &agent = doubles.agent;
    CountingBeeper &beeper = doubles.beeper;
    ScriptedDialogs &dialogs = doubles.dialogs;
    core::ClockState &state = doubles.state;
    core::Speaker &speaker = doubles.speaker;
    const core::Services &services = doubles.services;
    core::ClockWindow window{services};
    int ended = 0;
    character::CharacterHost host{
        services, window, {[this] { ++ended; }, [] { return kScreenTwips; }}};
};

// One expected trace line.
QString line(const QString &id, const char *operation, const QJsonArray &args = {});
// What characterset asks of the character, in order.
QStringList charactersetLines(const QString &id, const QString &greeting, int x, int y,
                              bool hide);
// What say asks for one utterance (first gesture of the rotation, no hiding).
QStringList sayLines(const QString &id, const QString &text);

} // namespace horavox::test
