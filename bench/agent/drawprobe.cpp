// Times the drawing of a character's frames alone, without a window: the
// gestures of bench/run, each frame drawn solid through a fresh renderer,
// as the runtime draws a frame it has not kept.
//   drawprobe [SCALE [ROUNDS [FILE]]]   (default 1, 5, Merlin.acs)
// Prints the least CPU time of the rounds, in seconds (every thread).
#include "agent/characterfile.h"
#include "agent/framerenderer.h"

#include <QGuiApplication>

#include <cstdio>
#include <ctime>

using namespace horavox::agent;

namespace {

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qreal dpr = args.size() > 1 ? args[1].toDouble() : 1.0;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    const QString file = args.size() > 3 ? args[3] : QStringLiteral("Merlin.acs");
    const LoadResult loaded = loadCharacterFile(findCharacterFile(file, {qEnvironmentVariable("HORAVOX_CHARACTERS")}));
    if (!loaded.data) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error));
        return 1;
    }
    const CharacterData &c = *loaded.data;
    const QStringList gestures = QStringLiteral("Greet,Explain,Pleased,Congratulate,Confused,Decline,DoMagic1,LookDown,Read,Greet")
                                     .split(QLatin1Char(','));
    double least = 0;
    for (int r = 0; r < rounds; ++r) {
        FrameRenderer renderer(c);
        qsizetype frames = 0;
        const double start = processCpuSeconds();
        for (const QString &name : gestures)
            if (const Animation *a = c.animation(name))
                for (const Frame &f : a->frames) {
                    renderer.render(f, QStringLiteral("closed"), dpr, true);
                    ++frames;
                }
        const double spent = processCpuSeconds() - start;
        least = r == 0 ? spent : std::min(least, spent);
        std::fprintf(stderr, "%lld frames, %.4f s, %lld parts copied\n", static_cast<long long>(frames), spent,
                     static_cast<long long>(renderer.parts().hits()));
    }
    std::printf("%.4f\n", least);
    return 0;
}
