// acspreview: draws the frames of a character's animations as a contact sheet.
//
//   acspreview FILE.acs OUT.png [-a NAME[,NAME...]] [-z ZOOM] [-m MOUTH] [-c COLUMNS]
//
// One row per animation (all of them unless -a names some), one cell per frame
// with its duration; rows longer than COLUMNS (default 12) wrap. Frames are
// drawn by the runtime's own renderer, so the sheet shows what the desktop will.

#include "agent/characterfile.h"
#include "agent/framerenderer.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using horavox::agent::Animation;
using horavox::agent::CharacterData;
using horavox::agent::Frame;


int main(int argc, char **argv)
{
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addPositionalArgument(u"file"_s, u"character file"_s);
    cli.addPositionalArgument(u"out"_s, u"PNG to write"_s);
    const QCommandLineOption animOpt(u"a"_s, u"animations to draw"_s, u"names"_s);
    const QCommandLineOption zoomOpt(u"z"_s, u"zoom"_s, u"zoom"_s, u"1"_s);
    const QCommandLineOption mouthOpt(u"m"_s, u"mouth shape for @mouth"_s, u"shape"_s, u"closed"_s);
    const QCommandLineOption colsOpt(u"c"_s, u"cells a row"_s, u"columns"_s, u"12"_s);
    cli.addOptions({animOpt, zoomOpt, mouthOpt, colsOpt});
    cli.addHelpOption();
    cli.process(app);
    if (cli.positionalArguments().size() != 2)
        cli.showHelp(2);

    const auto loaded = horavox::agent::loadCharacterFile(cli.positionalArguments()[0]);
    if (!loaded.data) {
        std::fprintf(stderr, "acspreview: %s\n", qPrintable(loaded.error));
        return 1;
    }
    const CharacterData &c = *loaded.data;
    horavox::agent::FrameRenderer renderer(c);

    QList<const Animation *> rows;
    if (cli.isSet(animOpt)) {
        for (const QString &name : cli.value(animOpt).split(u','))
            if (const Animation *a = c.animation(name))
                rows.append(a);
            else
                std::fprintf(stderr, "acspreview: no animation %s\n", qPrintable(name));
    } else {
        for (const Animation &a : c.animations)
            rows.append(&a);
    }

    const double zoom = cli.value(zoomOpt).toDouble();
    // No wider than the longest animation needs.
    int longest = 1;
    for (const Animation *a : rows)
        longest = std::max(longest, int(a->frames.size()));
    const int cols = std::clamp(cli.value(colsOpt).toInt(), 1, longest);
    const int label = 110, caption = 14;
    const QSizeF cell = QSizeF(c.frameSize) * zoom + QSizeF(4, caption);
    int lines = 0;
    for (const Animation *a : rows)
        lines += (int(a->frames.size()) + cols - 1) / cols;
    QImage sheet(QSize(label + int(cell.width() * cols), int(cell.height() * lines)),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xf2, 0xf0, 0xea));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);

    int line = 0;
    for (const Animation *a : rows) {
        int total = 0;
        for (const Frame &f : a->frames)
            total += f.durationMs;
        p.setPen(Qt::black);
        p.drawText(QRectF(4, line * cell.height(), label - 8, cell.height()),
                   Qt::AlignVCenter | Qt::TextWordWrap,
                   u"%1\n%2 ms%3"_s.arg(a->name).arg(total).arg(a->loop ? u" loop"_s : QString()));
        for (int i = 0; i < a->frames.size(); ++i) {
            const Frame &f = a->frames[i];
            const QPointF at(label + (i % cols) * cell.width(), (line + i / cols) * cell.height());
            p.fillRect(QRectF(at + QPointF(2, 0), QSizeF(c.frameSize) * zoom), QColor(0xd8, 0xe4, 0xee));
            QImage picture = renderer.draw(f, cli.value(mouthOpt), zoom);
            picture.setDevicePixelRatio(1);  // one sheet pixel per image pixel
            p.drawImage(at + QPointF(2, 0), picture);
            p.setPen(QColor(0x55, 0x55, 0x55));
            p.drawText(QRectF(at.x(), at.y() + c.frameSize.height() * zoom, cell.width(), caption),
                       Qt::AlignCenter, u"%1 ms %2"_s.arg(f.durationMs).arg(f.sound));
        }
        line += (int(a->frames.size()) + cols - 1) / cols;
    }
    p.end();
    if (!sheet.save(cli.positionalArguments()[1])) {
        std::fprintf(stderr, "acspreview: cannot write %s\n", qPrintable(cli.positionalArguments()[1]));
        return 1;
    }
    return 0;
}
