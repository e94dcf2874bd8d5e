// The services the composition root hands to each object in its constructor.
// All are owned by the root and outlive every object given them.
#pragma once

namespace horavox::agent {
class Control;
}

namespace horavox::core {

class Clock;
class ClockState;
class Dialogs;
class SettingsStore;
class Speaker;

// Sounds the system beep (the runtime plays a tone; tests count calls).
class Beeper
{
public:
    virtual ~Beeper() = default;
    virtual void beep() = 0;
};

struct Services
{
    const Clock &clock;
    SettingsStore &settings;
    // The clock's settings: announce choice, captions, hide flag, colours, position.
    ClockState &state;
    Dialogs &dialogs;
    // The character control Agent1, which loads and unloads characters.
    agent::Control &agent1;
    // say and the clock's current character.
    Speaker &speaker;
    Beeper &beeper;
};

} // namespace horavox::core
