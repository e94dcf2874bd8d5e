// libFuzzer entry for the character file loader. The same source is built into
// a replay test (replay_main.cpp) that runs the committed corpus.
#include "agent/fuzz/fuzzinput.h"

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

// What every loaded character promises the runtime.
void checkLoaded(const horavox::agent::CharacterData &c)
{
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
        drawRestPose(*result.data);
    }
    return 0;
}
