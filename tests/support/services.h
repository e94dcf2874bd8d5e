// Every service of the composition root as a test double, wired together:
// a manual clock, an in-memory store, the state model and the speaker on it,
// scripted dialogs, the recording agent and a beep counter.
#pragma once

#include "core/clockstate.h"
#include "core/services.h"
#include "core/speaker.h"
#include "tests/support/manualclock.h"
#include "tests/support/memorysettingsstore.h"
#include "tests/support/recordingagent.h"
#include "tests/support/scripteddialogs.h"

namespace horavox::test {

class CountingBeeper final : public core::Beeper
{
public:
    void beep() override { ++beeps; }
    int beeps = 0;
};

struct TestServices
{
    explicit TestServices(QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0)))
        : clock(std::move(now)) {}

    ManualClock clock;
    MemorySettingsStore settings;
    core::ClockState state;
    core::Speaker speaker{clock, state};
    ScriptedDialogs dialogs;
    RecordingControl agent;
    CountingBeeper beeper;
    core::Services services{clock, settings, state, dialogs, agent, speaker, beeper};
};

} // namespace horavox::test
