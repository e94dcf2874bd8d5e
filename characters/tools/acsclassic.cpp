// acsclassic: writes one of our characters as a classic version-2 file.
//
//   acsclassic IN.acs OUT.acs [--frames N] [--uncompressed] [--tiny]
//
// For tests and benchmarks only: the result is read back and checked.
#include "classicwriter.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

// Exits with 2 on wrong usage and 1 when the input, the check or the writing fails.
int main(int argc, char **argv)
{
    // Qt picks its platform while the application object is built, so this has to come first. A
    // platform already chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addPositionalArgument(u"in"_s, u"our character file"_s);
    cli.addPositionalArgument(u"out"_s, u"classic file to write"_s);
    const QCommandLineOption framesOpt(u"frames"_s, u"frames in all, made up by an animation Filler"_s, u"n"_s, u"0"_s);
    const QCommandLineOption plainOpt(u"uncompressed"_s, u"store images uncompressed"_s);
    const QCommandLineOption tinyOpt(u"tiny"_s, u"write the small test character; IN is ignored"_s);
    cli.addOptions({framesOpt, plainOpt, tinyOpt});
    cli.addHelpOption();
    cli.process(app);
    // Both names are required even with --tiny, where the first is not read.
    if (cli.positionalArguments().size() != 2)
        cli.showHelp(2);
    horavox::classic::Converted converted;
    if (cli.isSet(tinyOpt)) {
        converted = horavox::classic::tinyCharacter();
    } else {
        const auto ours = horavox::agent::loadCharacterFile(cli.positionalArguments()[0]);
        if (!ours.data) {
            std::fprintf(stderr, "acsclassic: %s\n", qPrintable(ours.error));
            return 1;
        }
        // Text that is not a number counts as 0, the same as leaving --frames out.
        converted = horavox::classic::fromOurs(*ours.data, cli.value(framesOpt).toInt());
    }
    // Set after the branches, since either one replaces the whole of converted, options included.
    converted.options.compressImages = !cli.isSet(plainOpt);
    const QByteArray bytes = horavox::classic::write(converted.data, converted.options);
    // The check runs on the bytes in memory, before OUT is opened, so a result that does not load
    // leaves an existing OUT alone.
    const auto back = horavox::agent::parseCharacter(bytes);
    if (!back.data) {
        std::fprintf(stderr, "acsclassic: the written file does not load: %s\n", qPrintable(back.error));
        return 1;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit; a short write or full
    // disk does not leave half a file under OUT.
    QSaveFile out(cli.positionalArguments()[1]);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "acsclassic: cannot write %s\n", qPrintable(cli.positionalArguments()[1]));
        return 1;
    }
    // The figures printed come from the file as read back, not from what was handed to the writer.
    long long frames = 0;
    for (const auto &a : back.data->animations)
        frames += a.frames.size();
    std::printf("%s: %lld bytes, %lld images, %lld animations, %lld frames\n",
                qPrintable(cli.positionalArguments()[1]), static_cast<long long>(bytes.size()),
                static_cast<long long>(back.data->images.size()),
                static_cast<long long>(back.data->animations.size()), frames);
    return 0;
}
