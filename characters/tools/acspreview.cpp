// acspreview: draws the frames of a character's animations as a contact sheet.
//
//   acspreview FILE.acs OUT.png [-a NAME[,NAME...]] [-z ZOOM] [-m MOUTH] [-c COLUMNS] [-s MS]
//   acspreview FILE.acs OUTDIR --film NAME[,NAME...] [--walk PX] [-z ZOOM]
//
// One row per animation (all of them unless -a names some), one cell per frame
// with its duration, or with -s one cell every MS of the animation; rows longer
// than COLUMNS (default 12) wrap. Frames are drawn by the runtime's own
// renderer, so the sheet shows what the desktop will.
//
// --film writes the pictures of the named animations played one after another,
// one every 70 ms, as OUTDIR/0000.png and on: "Walk" in the list stands for a
// move of PX pixels to the right and back, 1.2 s each way, with the turns and
// easing the runtime gives a move, drawn on a canvas that much wider.

#include "agent/acting.h"
#include "agent/characterfile.h"
#include "agent/framerenderer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using horavox::agent::Animation;
using horavox::agent::CharacterData;
using horavox::agent::Frame;

namespace {

constexpr int kFilmStepMs = 70;

// What a move shows t ms after it began: the turn away, the travel, the turn
// back, each on the runtime's own timing; and how far along the way it is.
std::pair<const Frame *, double> moveAt(const horavox::agent::MovePlan &plan, qint64 t, int moveMs)
{
    using horavox::agent::animationDurationMs;
    using horavox::agent::framePosition;
    const double along = horavox::agent::easedTravel(double(t), moveMs, plan.turnMs, plan.endMs);
    auto scaled = [](const Animation &a, qint64 since, int allotted) {
        const qint64 at = since * animationDurationMs(a) / std::max(1, allotted);
        return &a.frames[framePosition(a, at, false).index];
    };
    if (plan.turnStart && t < plan.turnMs)
        return {scaled(*plan.turnStart, t, plan.turnMs), along};
    if (plan.turnEnd && t >= moveMs - plan.endMs)
        return {scaled(*plan.turnEnd, t - (moveMs - plan.endMs), plan.endMs), along};
    return {&plan.travel->frames[framePosition(*plan.travel, t - plan.turnMs, true).index], along};
}

int film(const CharacterData &c, horavox::agent::FrameRenderer &renderer, const QStringList &names,
         const QString &dir, int walk, double zoom)
{
    using namespace horavox::agent;
    QDir().mkpath(dir);
    const QSize frame = (QSizeF(c.frameSize) * zoom).toSize();
    const QSize canvas(frame.width() + int(walk * zoom), frame.height());
    int n = 0;
    auto shoot = [&](const Frame &f, double x) {
        QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xe4, 0xec, 0xf4));
        QPainter p(&image);
        QImage picture = renderer.draw(f, u"closed"_s, zoom);
        picture.setDevicePixelRatio(1);
        p.drawImage(QPointF(x * zoom, 0), picture);
        p.end();
        return image.save(QStringLiteral("%1/%2.png").arg(dir).arg(n++, 4, 10, QLatin1Char('0')));
    };
    double x = 0;
    for (const QString &name : names) {
        if (name == u"Walk") {
            const int moveMs = 1200;
            for (const Heading way : {Heading::Right, Heading::Left}) {
                const MovePlan plan = planMove(c, way, moveMs);
                if (!plan.travel)
                    return 1;
                const double from = x, to = way == Heading::Right ? walk : 0;
                for (qint64 t = 0; t <= moveMs; t += kFilmStepMs) {
                    const auto [f, along] = moveAt(plan, t, moveMs);
                    x = from + (to - from) * along;
                    if (!shoot(*f, x))
                        return 1;
                }
                x = to;
            }
            continue;
        }
        const Animation *a = c.animation(name);
        if (!a)
            return 1;
        for (qint64 t = 0; t < animationDurationMs(*a); t += kFilmStepMs)
            if (!shoot(a->frames[framePosition(*a, t, false).index], x))
                return 1;
    }
    return 0;
}

} // namespace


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
    const QCommandLineOption sampleOpt(u"s"_s, u"one cell every so many ms"_s, u"ms"_s);
    const QCommandLineOption filmOpt(u"film"_s, u"write the pictures of these animations in turn"_s, u"names"_s);
    const QCommandLineOption walkOpt(u"walk"_s, u"pixels a Walk in the film goes"_s, u"px"_s, u"200"_s);
    cli.addOptions({animOpt, zoomOpt, mouthOpt, colsOpt, sampleOpt, filmOpt, walkOpt});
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
    if (cli.isSet(filmOpt)) {
        const int r = film(c, renderer, cli.value(filmOpt).split(u','), cli.positionalArguments()[1],
                           std::clamp(cli.value(walkOpt).toInt(), 0, 2000), cli.value(zoomOpt).toDouble());
        if (r != 0)
            std::fprintf(stderr, "acspreview: cannot film %s\n", qPrintable(cli.value(filmOpt)));
        return r;
    }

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
    // The cells of a row: each frame, or the frame showing every so many ms.
    const int every = cli.isSet(sampleOpt) ? std::max(10, cli.value(sampleOpt).toInt()) : 0;
    auto cells = [every](const Animation &a) {
        QList<std::pair<const Frame *, qint64>> out;
        if (every == 0) {
            for (const Frame &f : a.frames)
                out.append({&f, f.durationMs});
            return out;
        }
        for (qint64 t = 0; t < horavox::agent::animationDurationMs(a); t += every)
            out.append({&a.frames[horavox::agent::framePosition(a, t, false).index], t});
        return out;
    };
    // No wider than the longest animation needs.
    int longest = 1;
    for (const Animation *a : rows)
        longest = std::max(longest, int(cells(*a).size()));
    const int cols = std::clamp(cli.value(colsOpt).toInt(), 1, longest);
    const int label = 110, caption = 14;
    const QSizeF cell = QSizeF(c.frameSize) * zoom + QSizeF(4, caption);
    int lines = 0;
    for (const Animation *a : rows)
        lines += (int(cells(*a).size()) + cols - 1) / cols;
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
        const auto row = cells(*a);
        for (int i = 0; i < row.size(); ++i) {
            const Frame &f = *row[i].first;
            const QPointF at(label + (i % cols) * cell.width(), (line + i / cols) * cell.height());
            p.fillRect(QRectF(at + QPointF(2, 0), QSizeF(c.frameSize) * zoom), QColor(0xd8, 0xe4, 0xee));
            QImage picture = renderer.draw(f, cli.value(mouthOpt), zoom);
            picture.setDevicePixelRatio(1);  // one sheet pixel per image pixel
            p.drawImage(at + QPointF(2, 0), picture);
            p.setPen(QColor(0x55, 0x55, 0x55));
            p.drawText(QRectF(at.x(), at.y() + c.frameSize.height() * zoom, cell.width(), caption),
                       Qt::AlignCenter, every ? u"%1 ms"_s.arg(row[i].second)
                                              : u"%1 ms %2"_s.arg(f.durationMs).arg(f.sound));
        }
        line += (int(row.size()) + cols - 1) / cols;
    }
    p.end();
    if (!sheet.save(cli.positionalArguments()[1])) {
        std::fprintf(stderr, "acspreview: cannot write %s\n", qPrintable(cli.positionalArguments()[1]));
        return 1;
    }
    return 0;
}
