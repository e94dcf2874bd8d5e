// The real character runtime on a hand-moved clock, for tests that play
// characters: no sound device, characters from the given folders.
#pragma once

#include "agent/runtime.h"
#include "agent/runtimecharacter.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

namespace horavox::test {

// Utterances are made on the speech thread: wait for one in the making, as the
// hand-moved clock does not move while it is made.
inline void settle(agent::RuntimeCharacter &c)
{
    QDeadlineTimer deadline(10000);
    while (c.waitingForSpeech() && !deadline.hasExpired())
        QTest::qWait(2);
}

struct RuntimeStage
{
    // settings: where the runtime keeps its options; none: they last as long as it.
    explicit RuntimeStage(QStringList searchDirs, agent::OptionStore *settings = nullptr)
        : runtime([this, &searchDirs, settings] {
              agent::Runtime::Options o;
              o.elapsedMs = [this] { return now; };
              o.searchDirs = std::move(searchDirs);
              o.settings = settings;
              o.soundOutput = false;
              return o;
          }()),
          control(runtime.createControl(QStringLiteral("Agent1")))
    {
    }

    std::shared_ptr<agent::RuntimeCharacter> load(const QString &id, const QString &file)
    {
        if (!control->Characters().Load(id, file))
            return {};
        return std::dynamic_pointer_cast<agent::RuntimeCharacter>(control->Characters().Item(id));
    }

    // Moves the clock forward in small steps, letting the character act at each.
    void run(agent::RuntimeCharacter &c, qint64 ms, qint64 step = 20)
    {
        for (qint64 t = 0; t < ms; t += step) {
            settle(c);
            now += step;
            c.advance();
        }
    }

    qint64 now = 1000;
    agent::Runtime runtime;
    std::unique_ptr<agent::Control> control;
};

// "start X" / "end X" of a character's requests, in the order they happened.
struct Activity
{
    explicit Activity(agent::RuntimeCharacter &c)
    {
        QObject::connect(&c, &agent::RuntimeCharacter::requestStarted, &context,
                         [this](const QString &w) { log << QStringLiteral("start ") + w; });
        QObject::connect(&c, &agent::RuntimeCharacter::requestFinished, &context,
                         [this](const QString &w) { log << QStringLiteral("end ") + w; });
    }
    QObject context;
    QStringList log;
};

} // namespace horavox::test
