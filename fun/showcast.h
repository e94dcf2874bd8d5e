// The character show's fixed data: the cast, its command set, the sayings and
// gestures, and how one turn is drawn. No windows here.
#pragma once

#include "fun/showrandom.h"

#include <QString>

#include <array>

namespace horavox::fun {

struct CastMember
{
    const char16_t *control; // "Agent1" ...
    const char16_t *id;      // loaded and unloaded under this name
    const char16_t *file;    // bare file name, found by the runtime
    int x;
    int y;
    const char16_t *greeting;
    int pauseSeconds;        // after the greeting
    int speaker;             // the speaker number a turn draws
};

// In control order, Agent1 to Agent4.
inline constexpr std::array<CastMember, 4> kCast{{
    {u"Agent1", u"genie", u"genie.acs", 300, 300, u"hello", 7, 3},
    {u"Agent2", u"peedy", u"Peedy.acs", 200, 200, u"yo, how are you", 4, 2},
    {u"Agent3", u"robby", u"robby.acs", 100, 100, u"hey, main man", 5, 4},
    {u"Agent4", u"merlin", u"merlin.acs", 1, 1, u"hi there", 4, 1},
}};

// Indexes into kCast for the orders in which the steps visit the characters.
inline constexpr std::array<int, 4> kSetUpOrder{0, 3, 1, 2};  // genie, merlin, peedy, robby
inline constexpr std::array<int, 4> kStageOrder{3, 2, 1, 0};  // merlin, robby, peedy, genie
inline constexpr std::array<int, 4> kGreetOrder{0, 3, 1, 2};  // genie, merlin, peedy, robby

struct ShowCommand
{
    const char16_t *name;
    const char16_t *caption;
    const char16_t *voice;
};

// Every show character gets these, in this order; none of them does anything.
inline constexpr std::array<ShowCommand, 5> kShowCommands{{
    {u"Properties", u"Alter Character Properties", u"[Character] Properties"},
    {u"Introduce", u"Introduction", u"(Introduction | Introduce)"},
    {u"Stop", u"Stop Reading", u"Stop [Reading]"},
    {u"default", u"Move me home", u"[Move Me]Home "},
    {u"Shut", u"Shut Up", u"Shut Up"},
}};

inline constexpr const char16_t *kShowCommandSetCaption = u"Quillons TEST Program";

// Numbered 1 to 9 by the saying draw.
inline constexpr std::array<const char16_t *, 9> kSayings{
    u"did you know that one add one is ten",
    u"aint nothin but a hound dog",
    u"the world is round, ask ferrando",
    u"little miss muffet sat on a puffet, eating some smelly food",
    u"I dont know what to say anymore",
    u"Quillon is a very very nice man",
    u"if you dont like this program, then uninstall it",
    u"Brannoc is not the main man",
    u"this program was created on a 467 meg machine",
};

// Numbered 1 to 4 by the gesture draw.
inline constexpr std::array<const char16_t *, 4> kGestures{u"pleased", u"Greet", u"Explain",
                                                           u"Searching"};

inline constexpr int kTurnPauseSeconds = 15;

// The three numbers of one turn, each counted from 1.
struct Turn
{
    int saying = 0;
    int gesture = 0;
    int speaker = 0;
    bool operator==(const Turn &) const = default;
};

// Draws saying, gesture and speaker, in that order.
inline Turn drawTurn(ShowRandom &random)
{
    Turn t;
    t.saying = random.draw(int(kSayings.size()));
    t.gesture = random.draw(int(kGestures.size()));
    t.speaker = random.draw(int(kCast.size()));
    return t;
}

// The kCast index of a speaker number; -1 if there is none.
inline int castIndexOfSpeaker(int speaker)
{
    for (int i = 0; i < int(kCast.size()); ++i)
        if (kCast[std::size_t(i)].speaker == speaker)
            return i;
    return -1;
}

inline QString text(const char16_t *s) { return QString::fromUtf16(s); }

} // namespace horavox::fun
