/*
 * Sets up the clock window and character host that the character tests share, and builds the trace
 * lines they expect. The constructor places the window, setCharacter loads a character and passes
 * it to the host, and the line builders spell out the calls a test then compares with the recorded
 * trace. setCharacter empties that trace last, so a test that uses it sees only what follows.
 */
#include "rig.h"

namespace horavox::test {

HostRig::HostRig()
{
    agent.setObjectName(QStringLiteral("Agent1"));
    // At 15 twips a pixel (12000 across 800), x 96 is 1440 twips and y 200 is 3000.
    window.show();
    // L = 1440, T = 3000 twips: the character goes right, to (188, 120).
    window.move(96, 200);
}

bool HostRig::setCharacter(const QString &name)
{
    // If the load fails, && skips characterset, so the host gets no name that did not load.
    const bool ok = agent.Characters().Load(name, name + QStringLiteral(".acs")).ok()
                    && host.characterset(name);
    agent.clear();
    return ok;
}

QString line(const QString &id, const char *operation, const QJsonArray &args)
{
    return agent::traceLine(id, QLatin1String(operation), args);
}

// Order counts, because tests compare whole lists: the nine commands come first, MoveTo follows
// the greeting, and Hide comes last when asked for.
QStringList charactersetLines(const QString &id, const QString &greeting, int x, int y,
                              bool hide)
{
    // Written out here rather than taken from the program's table.
    const char *const commands[9][3] = {
        {"Properties", "Alter This Characters Properties", "[Character] Properties"},
        {"Changechar", "Change This Character", "[Character] Change"},
        {"Introduce", "Info about this character", "(Introduction | Introduce)"},
        {"Stop", "Stop Reading", "Stop [Reading]"},
        {"default", "Take me to the clock", "[Move Me]Home "},
        {"Date", "What date is it", "What is the date?"},
        {"Shut", "Shut Up", "Shut Up"},
        {"Future", "What does the future hold", "Future"},
        {"exit", "Exit Horavox", "Exit"},
    };
    QStringList lines;
    for (const auto &c : commands)
        lines << line(id, "Commands.Add",
                      {QLatin1String(c[0]), QLatin1String(c[1]), QLatin1String(c[2]), true, true});
    lines << line(id, "Show") << line(id, "Commands.Caption", {u"UK Horavox"_qs})
          << line(id, "Commands.Visible", {true}) << line(id, "Speak", {greeting})
          << line(id, "MoveTo", {x, y});
    if (hide)
        lines << line(id, "Hide");
    return lines;
}

QStringList sayLines(const QString &id, const QString &text)
{
    return {line(id, "Stop"), line(id, "Show"), line(id, "Speak", {text}),
            line(id, "Play", {u"Congratulate"_qs})};
}

} // namespace horavox::test
