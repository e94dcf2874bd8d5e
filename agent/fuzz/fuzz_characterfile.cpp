// libFuzzer entry for the character file loader. The same source is built into
// a replay test (replay_main.cpp) that runs the committed corpus.
#include "agent/fuzz/fuzzinput.h"
#include "agent/framerenderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// What a loaded classic character promises: every index points at something,
// and its frames draw and play.
void checkClassic(const horavox::agent::CharacterData &c)
{
    using namespace horavox::agent;
    if (c.name.isEmpty() || c.frameSize.width() < 8 || c.frameSize.height() < 8)
        broken("classic name or frame size");
    for (const QImage &img : c.images)
        if (img.isNull() || img.format() != QImage::Format_Indexed8 || img.colorCount() != 256)
            broken("classic image");
    const auto image = [&](int i) { return i >= 0 && i < c.images.size(); };
    for (const Animation &a : c.animations) {
        if (a.frames.isEmpty() || c.animation(a.name) != &a)
            broken("classic animation");
        for (const Frame &f : a.frames) {
            if (f.durationMs < 0 || f.exitFrame >= a.frames.size()
                || (f.soundIndex >= 0 && f.soundIndex >= c.sounds.size()))
                broken("classic frame");
            for (const FrameImage &fi : f.images)
                if (!image(fi.image))
                    broken("classic frame image");
            for (const Branch &b : f.branches)
                if (b.frame < 0 || b.frame >= a.frames.size() || b.percent < 0 || b.percent > 100)
                    broken("classic branch");
            for (const MouthOverlay &m : f.mouths)
                if (!image(m.image))
                    broken("classic mouth");
        }
        // A walk through it, exits included, stays on its frames and ends.
        int n = 0;
        FrameWalk walk(a, 0, [&n] { return (n++ * 37) % 100; });
        for (qint64 t = 0; t < 200000 && !walk.finished(); t += 997) {
            walk.advanceTo(t);
            if (walk.index() < 0 || walk.index() >= a.frames.size())
                broken("walk left the animation");
            if (t == 997 * 5)
                walk.exit(t);
        }
    }
    for (const auto &list : c.states)
        for (const QString &name : list)
            if (!c.animation(name))
                broken("state names a missing animation");
    FrameRenderer renderer(c);
    int drawn = 0;
    for (const Animation &a : c.animations)
        for (const Frame &f : a.frames)
            if (drawn++ < 16)
                renderer.draw(f, QStringLiteral("open"), 1.0);
}

// What every loaded character promises the runtime.
void checkLoaded(const horavox::agent::CharacterData &c)
{
    if (c.format == horavox::agent::CharacterData::Format::Classic) {
        checkClassic(c);
        return;
    }
    if (c.name.isEmpty() || c.frameSize.width() < 16 || c.frameSize.height() < 16)
        broken("name or frame size");
    if (!c.animation(QStringLiteral("restpose")))
        broken("RestPose lookup");
    if (!c.mouth.isEmpty() && !c.mouth.contains(QStringLiteral("closed")))
        broken("mouth without closed");
    for (const auto &a : c.animations) {
        if (c.animation(a.name.toUpper()) != &a)
            broken("case-insensitive lookup");
        if (a.frames.isEmpty())
            broken("animation without frames");
        for (const auto &f : a.frames) {
            if (f.durationMs < 10 || f.parts.isEmpty())
                broken("frame");
            for (const auto &p : f.parts)
                if (p.id == QLatin1String("@mouth") && c.mouth.isEmpty())
                    broken("@mouth without a mouth");
        }
    }
}

// Artwork alone is wrapped into a small character, so mutations reach the
// SVG scan and the renderer without first having to keep the JSON intact.
QByteArray wrappedArtwork(const QByteArray &svg)
{
    QJsonObject voice{{QStringLiteral("name"), QStringLiteral("en")}};
    QJsonObject frame{{QStringLiteral("ms"), 100},
                      {QStringLiteral("parts"), QJsonArray{QStringLiteral("body")}}};
    QJsonObject rest{{QStringLiteral("frames"), QJsonArray{frame}}};
    QJsonObject top{{QStringLiteral("format"), QStringLiteral("horavox-character")},
                    {QStringLiteral("version"), 1},
                    {QStringLiteral("name"), QStringLiteral("Fuzz")},
                    {QStringLiteral("description"), QString()},
                    {QStringLiteral("width"), 128},
                    {QStringLiteral("height"), 128},
                    {QStringLiteral("voice"), voice},
                    {QStringLiteral("svg"), QString::fromUtf8(svg)},
                    {QStringLiteral("animations"), QJsonObject{{QStringLiteral("RestPose"), rest}}}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// A loaded character must also draw: each part of its rest pose, as the
// runtime draws it, by id into a frame-sized image.
void drawRestPose(const horavox::agent::CharacterData &c)
{
    QSvgRenderer &renderer = *c.renderer;
    QImage image(c.frameSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const auto &part : c.animation(QStringLiteral("RestPose"))->frames.first().parts) {
        const QString id = part.id == QLatin1String("@mouth") ? c.mouth.value(QStringLiteral("closed")) : part.id;
        const QRectF bounds = renderer.transformForElement(id).mapRect(renderer.boundsOnElement(id));
        painter.save();
        painter.setTransform(horavox::agent::partTransform(part));
        painter.setOpacity(part.opacity);
        renderer.render(&painter, id, bounds);
        painter.restore();
    }
}

} // namespace

horavox::agent::LoadResult horavox::agent::parseFuzzInput(const QByteArray &input)
{
    return parseCharacter(input.startsWith('<') ? wrappedArtwork(input) : input);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The renderer warns about every odd input; that is noise here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false\n*.debug=false"));
    // Text elements need fonts, fonts need an application object.
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto result = horavox::agent::parseFuzzInput(bytes);
    if (result.data.has_value() == !result.error.isEmpty())
        broken("exactly one of data and error");
    if (result.data) {
        checkLoaded(*result.data);
        if (result.data->format == horavox::agent::CharacterData::Format::Horavox)
            drawRestPose(*result.data);
    }
    return 0;
}
