// acspack: packs a character's sources into its .acs file.
//
//   acspack MANIFEST OUT.acs
//
// Fails (exit 1, with the reason) when the sources are broken or the loader
// refuses the result, so a broken character fails the build.

#include "characterpack.h"

#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    // The loader draws every frame once, which needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: acspack MANIFEST OUT.acs\n");
        return 2;
    }
    const auto packed = horavox::characters::packCharacter(args[1]);
    if (packed.bytes.isEmpty()) {
        std::fprintf(stderr, "acspack: %s: %s\n", qPrintable(args[1]), qPrintable(packed.error));
        return 1;
    }
    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(packed.bytes) != packed.bytes.size()
        || !out.commit()) {
        std::fprintf(stderr, "acspack: %s: cannot write\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
