// Character files (".acs"): the data model and the loader.
// The format is documented in docs/character-format.md.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QSvgRenderer;
class QThread;

namespace horavox::agent {

// One part of the artwork drawn in a frame: an element of the SVG by id,
// with an optional transform. The id "@mouth" stands for the current mouth shape.
struct PartRef
{
    QString id;
    double dx = 0, dy = 0;      // translation, frame pixels
    double rotate = 0;          // degrees, clockwise, about (cx, cy)
    double cx = 0, cy = 0;      // rotation and scale centre, frame pixels
    double scale = 1;
    double sx = 1, sy = 1;      // stretch along the part's own axes (negative mirrors), times scale
    double skew = 0;            // degrees: the part's vertical axis leans right, before it turns
    double opacity = 1;         // 0..1
};

// Where a part goes in its frame: stretched (sx, sy and scale), leant (skew),
// turned (rotate) about (cx, cy), then moved by (dx, dy).
QTransform partTransform(const PartRef &part);

struct Frame
{
    int durationMs = 100;
    QList<PartRef> parts;       // drawn in this order
    QString sound;              // built-in sound effect name, or empty
};

struct Animation
{
    QString name;               // as written in the file
    QList<Frame> frames;
    bool loop = false;          // loops while its request runs (speaking, moving)
};

struct Voice
{
    QString name = QStringLiteral("en");  // espeak-ng voice name
    int pitch = 50;                       // 0..99
    int rate = 175;                       // words per minute, 80..450
};

struct CharacterData
{
    QString name;
    QString description;
    QSize frameSize;            // pixels
    Voice voice;
    QByteArray svg;             // self-contained SVG document
    QMap<QString, QString> mouth;  // mouth shape ("closed", "open", "wide", "round") -> SVG id
    QList<Animation> animations;
    // The artwork as the loader read it, handed on so that it is read once.
    // Null for data made otherwise; whoever draws then reads svg itself.
    std::shared_ptr<QSvgRenderer> renderer;

    // Names compare without regard to case. Null when there is none.
    const Animation *animation(const QString &name) const;
};

struct LoadResult
{
    std::optional<CharacterData> data;
    QString error;              // precise reason when data is empty
};

// Largest file the loader reads.
inline constexpr qint64 kMaxCharacterFileBytes = 4 * 1024 * 1024;

// The loader draws every part of every frame once, as the runtime will, and
// refuses the file when one frame would take longer than this to draw (the
// runtime draws on the user-interface thread) or the parts together take
// longer than the total.
inline constexpr qint64 kMaxFrameDrawMs = 50;
inline constexpr qint64 kMaxAllFramesDrawMs = 3000;

struct ParseOptions
{
    // The device pixel ratio the frames are drawn at, as the runtime will.
    qreal devicePixelRatio = 1;
    // Set from another thread: give up as soon as possible.
    const std::atomic<bool> *cancel = nullptr;
    // The thread that will use the renderer; it is moved there when given.
    QThread *rendererThread = nullptr;
    // Empty when the voice may be used, else why not (the speech engine knows
    // which of its voices would start another program).
    std::function<QString(const QString &voiceName)> voiceRefusal;
};

// Parses and validates a whole file's bytes.
LoadResult parseCharacter(const QByteArray &bytes, const ParseOptions &options = {});
// Reads the file at path and parses it.
LoadResult loadCharacterFile(const QString &path, const ParseOptions &options = {});

// The folders searched for a bare file name, in order: HORAVOX_CHARACTERS
// (colon-separated), $XDG_DATA_HOME/Horavox/characters, the installed share
// folder, the build tree's characters folder.
QStringList characterSearchDirs();
// The user's own character folder ($XDG_DATA_HOME/Horavox/characters).
QString userCharacterDir();
// A name with a folder is returned as it is; a bare name is looked up in dirs,
// ignoring letter case. Empty when nothing matches.
QString findCharacterFile(const QString &file, const QStringList &dirs);

} // namespace horavox::agent
