// Character files (".acs"): the data model and the loader.
// The format is documented in docs/character-format.md.
#pragma once

#include <QByteArray>
#include <QImage>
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
    // Single precision: thousands of parts stay loaded, and a float is
    // exact to well under a pixel over the largest frame.
    float dx = 0, dy = 0;       // translation, frame pixels
    float rotate = 0;           // degrees, clockwise, about (cx, cy)
    float cx = 0, cy = 0;       // rotation and scale centre, frame pixels
    float scale = 1;
    float sx = 1, sy = 1;       // stretch along the part's own axes (negative mirrors), times scale
    float skew = 0;             // degrees: the part's vertical axis leans right, before it turns
    float opacity = 1;          // 0..1
};

// Where a part goes in its frame: stretched (sx, sy and scale), leant (skew),
// turned (rotate) about (cx, cy), then moved by (dx, dy).
QTransform partTransform(const PartRef &part);

// Classic files (docs/character-format.md, "Classic character files") draw
// frames from bitmaps rather than SVG parts.
struct FrameImage
{
    int image = 0;              // index into CharacterData::images
    int x = 0, y = 0;           // top left in the frame, pixels
};

struct Branch
{
    int frame = 0;              // frame of the same animation to go to
    int percent = 0;            // chance of taking it when the frame ends
};

// Mouth overlay types of classic files.
enum class ClassicMouth { Closed, WideOpen1, WideOpen2, WideOpen3, WideOpen4, Medium, Narrow };

struct MouthOverlay
{
    ClassicMouth shape = ClassicMouth::Closed;
    bool replaceTop = false;    // drawn instead of the frame's top image, not over it
    int image = 0;              // index into CharacterData::images
    int x = 0, y = 0;
};

struct Frame
{
    int durationMs = 100;       // classic frames may last 0 ms
    QList<PartRef> parts;       // drawn in this order
    QString sound;              // built-in sound effect name, or empty

    // Classic frames only.
    QList<FrameImage> images;   // the first is on top
    int soundIndex = -1;        // index into CharacterData::sounds, or -1
    int exitFrame = -1;         // where to go when the animation is to end early, or -1
    QList<Branch> branches;     // tried in order when the frame ends
    QList<MouthOverlay> mouths; // shown while speaking
};

struct Animation
{
    QString name;               // as written in the file
    QList<Frame> frames;
    bool loop = false;          // loops while its request runs (speaking, moving)

    // Classic files: how an animation that is cut short comes to rest.
    enum class Transition { ReturnAnimation, ExitBranches, None };
    Transition transition = Transition::None;
    QString returnAnimation;    // for ReturnAnimation, may be empty
    bool branching = false;     // some frame has branches or an exit branch
};

struct Voice
{
    QString name = QStringLiteral("en");  // espeak-ng voice name
    int pitch = 50;                       // 0..99
    int rate = 175;                       // words per minute, 80..450
};

struct CharacterData
{
    enum class Format { Horavox, Classic };
    Format format = Format::Horavox;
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

    // Classic files only.
    QList<QImage> images;       // 8-bit indexed, the transparent colour with alpha 0
    QList<QByteArray> sounds;   // 16-bit mono PCM at the speech sample rate; empty if unplayable
    // State ("showing", "speaking", "idlinglevel1", ...: lower case, letters and
    // digits only) -> the animations that play in it, in the file's order.
    QMap<QString, QList<QString>> states;

    // Names compare without regard to case. Null when there is none.
    const Animation *animation(const QString &name) const;
    // The animations a classic file names for a state, those that exist.
    QList<const Animation *> stateAnimations(const QString &state) const;
};

struct LoadResult
{
    std::optional<CharacterData> data;
    QString error;              // precise reason when data is empty
};

// Largest file the loader reads; classic files carry bitmaps and may be larger.
inline constexpr qint64 kMaxCharacterFileBytes = 4 * 1024 * 1024;
inline constexpr qint64 kMaxClassicFileBytes = 32 * 1024 * 1024;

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

// Parses and validates a whole file's bytes; the first bytes decide between
// our own format and the classic one.
LoadResult parseCharacter(const QByteArray &bytes, const ParseOptions &options = {});
// A classic version-2 file (a character whose bytes begin with its signature).
LoadResult parseClassicCharacter(const QByteArray &bytes, const ParseOptions &options = {});
// What the first bytes say a file is.
enum class FileKind { Horavox, Classic, ClassicV15, ClassicAcf };
FileKind fileKind(QByteArrayView head);
// A copy of data in fresh memory of the calling thread, each distinct text
// stored once (the frames name the same parts over and over). What a load
// leaves behind is scattered among what it freed on the loader's thread;
// the copy is packed, and once the original goes that memory can be handed
// back. The copy draws from a renderer of its own, made on this thread.
CharacterData compacted(const CharacterData &data);

// Reads the file at path and parses it.
LoadResult loadCharacterFile(const QString &path, const ParseOptions &options = {});

// The folders searched for a bare file name, in order: HORAVOX_CHARACTERS
// (colon-separated), $XDG_DATA_HOME/Horavox/characters, the build tree's
// characters folder when the program runs from its build tree, the share
// folder beside the program's folder, the share folder it was built for.
QStringList characterSearchDirs();
// The same for a program in programDir (empty: none known).
QStringList characterSearchDirs(const QString &programDir);
// The user's own character folder ($XDG_DATA_HOME/Horavox/characters).
QString userCharacterDir();
// A name with a folder is returned as it is; a bare name is looked up in dirs,
// ignoring letter case. Empty when nothing matches.
QString findCharacterFile(const QString &file, const QStringList &dirs);

} // namespace horavox::agent
