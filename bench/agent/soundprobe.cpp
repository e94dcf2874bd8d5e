// The sound output alone, for the cost of sound effects measured from
// outside (perf stat -p): plays a built-in effect, as a character's animation
// does, COUNT times EVERY milliseconds apart, and quits a second after the
// last. Run beside COUNT 0 (the same process playing nothing) and take the
// difference. Prints the moment of each (CLOCK_MONOTONIC, ms), for timing
// when it is heard on the sink's monitor.
//   soundprobe NAME COUNT [EVERY]      NAME: pop, chime, whoosh, sparkle, thud
#include "agent/soundoutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace horavox::agent;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || synthesizeEffect(args[1]).isEmpty()) {
        std::fprintf(stderr, "usage: soundprobe NAME COUNT [EVERY_MS]\n");
        return 2;
    }
    const QByteArray pcm = belowSpeech(synthesizeEffect(args[1]));
    const int count = args[2].toInt();
    const int every = args.size() > 3 ? args[3].toInt() : 1000;
    QElapsedTimer clock;
    clock.start();
    SoundOutput output([&clock] { return clock.elapsed(); });
    if (!output.available()) {
        std::fprintf(stderr, "no sound server answers\n");
        return 1;
    }
    int played = 0;
    QTimer timer;
    timer.setInterval(every);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (played == count) {
            timer.stop();
            QTimer::singleShot(1000, &app, &QCoreApplication::quit);
            return;
        }
        ++played;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%.3f\n", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
        std::fflush(stdout);
        if (!output.playDetached(pcm, 1.0))
            std::fprintf(stderr, "effect %d not played\n", played);
    });
    // A moment first, so that the connection is made before counting starts.
    QTimer::singleShot(1000, &timer, qOverload<>(&QTimer::start));
    return app.exec();
}
