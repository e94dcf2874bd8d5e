// Turning a character's animations into pictures: which frame shows when, and
// the frame drawn from the parts of the character's SVG.
#pragma once

#include "agent/characterfile.h"
#include "agent/framedraw.h"

#include <QCache>
#include <QImage>
#include <QRegion>
#include <QSet>
#include <QSvgRenderer>

#include <functional>
#include <memory>
#include <optional>

namespace horavox::agent {

struct FramePosition
{
    int index = 0;            // the frame showing
    qint64 cycle = 0;         // how many times a looping animation has wrapped
    qint64 nextChangeMs = 0;  // time since start at which the next frame begins
    bool finished = false;    // a one-shot animation has shown its last frame in full
};

// The frame of animation that shows sinceStartMs after it began. A looping
// animation wraps around and never finishes.
FramePosition framePosition(const Animation &animation, qint64 sinceStartMs, bool loop);
qint64 animationDurationMs(const Animation &animation);

// Plays a classic animation frame by frame: when a frame ends, its branches
// are tried in order with their chances, else the next frame follows; past the
// last frame the animation has finished and holds it. Asked to exit, it
// follows exit branches instead, without chances, to the end.
class FrameWalk
{
public:
    using Roll = std::function<int()>;   // a number 0..99

    FrameWalk(const Animation &animation, qint64 startMs, Roll roll);

    // Moves on to the frame showing at nowMs (times never go back).
    void advanceTo(qint64 nowMs);
    const Animation *animation() const { return m_animation; }
    int index() const { return m_index; }
    bool finished() const { return m_finished; }
    bool exiting() const { return m_exiting; }
    // When the frame showing ends; -1 once finished.
    qint64 nextChangeMs() const;
    // How many frames have begun: changes with every new frame, loops included.
    qint64 steps() const { return m_steps; }
    // Leaves by the exit branch of the frame showing at nowMs. False when that
    // frame has none (or the walk has finished): nothing to come to rest by.
    bool exit(qint64 nowMs);
    // Plays the whole animation as an exit (a return animation).
    void exitAll() { m_exiting = true; }

private:
    qint64 duration(int index) const;
    void moveTo(int index, qint64 startMs);
    int following(int index);

    const Animation *m_animation;
    Roll m_roll;
    int m_index = 0;
    qint64 m_frameStartMs = 0;
    qint64 m_steps = 1;
    qint64 m_exitSteps = 0;
    bool m_finished = false;
    bool m_exiting = false;
};

// Draws frames at a device pixel ratio and keeps the recent ones.
class FrameRenderer
{
public:
    explicit FrameRenderer(const CharacterData &data);

    struct Picture
    {
        QImage image;   // frameSize * dpr pixels, devicePixelRatio set, premultiplied
        QRegion shape;  // solid pictures: where the image is drawn, in window pixels
    };

    // mouth: the shape key for "@mouth" parts ("closed", "open", ...).
    // solid: for a window cut to shape (no compositor): every pixel drawn in
    // full or not at all, with its shape; both made once and kept with the frame.
    // speaking: the mouth changes shape on every few frames; what no mouth
    // touches is kept as the frame's body and the mouth drawn over it anew,
    // so the cache holds one body a frame rather than one picture a shape
    // (solid: the solid body, and of the plain one just the mouth's area).
    Picture render(const Frame &frame, const QString &mouth, qreal dpr, bool solid = false,
                   bool speaking = false);
    // Draws one frame into a fresh image, without the picture cache (the
    // parts kept above 1x are copied in: the same pixels either way).
    QImage draw(const Frame &frame, const QString &mouth, qreal dpr);

    static bool usesMouth(const Frame &frame);
    // Whether two frames draw the same picture (with the same mouth shape):
    // a pose held over several frames.
    static bool samePicture(const Frame &a, const Frame &b);

    // Lets every kept picture go but those of the given frames (and the
    // packed ones below), and the artwork when it is the renderer's own.
    void trim(const QSet<const Frame *> &keep);
    // Pictures of these frames are kept packed, not whole, and through
    // trims: the idle routines, a few pictures that come back every few
    // seconds, each unpacked in a fraction of the time it takes to draw.
    // Each is packed as its change from the picture before it when that is
    // of its own routine or of the rest pose (kept drawn at rest).
    void setPackedFrames(QSet<const Frame *> frames, QSet<const Frame *> restFrames = {});
    void dropPacked();
    qsizetype packedPicturesOf(const Frame &frame) const;
    qsizetype packedBytes() const { return m_packed.totalCost(); }
    // How many pictures (or mouth shapes) have been drawn from the artwork.
    qint64 drawn() const { return m_drawn; }
    bool drewSinceTrim() const { return m_drawn != m_drawnAtTrim; }
    qsizetype cachedPictures() const { return m_cache.count(); }
    // What the kept pictures take, in KiB (mouth shapes aside).
    qsizetype cachedKiB() const { return m_cache.totalCost(); }
    // How many mouth shapes of speaking frames are kept (just the part of
    // the frame a shape changes, at any scale).
    qsizetype cachedMouths() const { return m_mouths.count(); }
    // Parts that the frames place alike more than once, kept drawn above 1x
    // from their first drawing, whole pictures and speaking layers alike; all
    // let go by trim, within a byte budget that grows with the square of the scale.
    const PartCache &parts() const { return m_parts; }
    // The artwork drawn from: the loader's while others hold it too, else
    // the renderer's own, let go at each trim (null until next drawn from);
    // a large one is kept, and read anew at a trim if it drew since.
    const QSvgRenderer *artwork() const { return m_svg.get(); }
    // How many kept pictures show this frame (with any mouth, at any scale).
    qsizetype cachedPicturesOf(const Frame &frame) const;
    // How much the cache keeps at most, in KiB: what the character's longest
    // animation kept whole needs at that device pixel ratio, within bounds.
    int cacheLimitKiB(qreal dpr) const;
    int cacheLimitKiB() const { return int(m_cache.maxCost()); }

private:
    void keepRoomForLongest();
    QSvgRenderer &svg();
    QImage unspread(const std::function<QImage()> &draw, int pictures = 1);
    std::optional<Picture> renderOverBody(const Frame &frame, const QString &mouth, qreal dpr, bool solid);
    Picture finish(QImage image, bool solid) const;
    Picture finishOver(const QImage &image, const Picture &solidBody, const QRect &area) const;
    static Picture withMouth(const Picture &body, const Picture &mouth, QPoint at);
    // The kept picture under key, or the one make draws, kept when it fits.
    Picture cached(const QString &key, const std::function<Picture()> &make, qreal dpr);
    void keep(const QString &key, const Picture &picture);
    void fitCache();
    // The packed picture of frame, or the one drawn, packed (with those
    // that follow it in its routine).
    Picture packed(const Frame &frame, const QString &mouth, qreal dpr, bool solid);
    void pack(const QString &key, const Picture &picture, const QString &beforeKey, const QImage &before, qreal dpr);
    static QString pictureKey(const Frame &frame, const QString &mouth, qreal dpr, bool solid);
    std::optional<Picture> unpack(const QString &key, int depth);
    // The picture under key, from wherever it is kept (to unpack another over it).
    std::optional<QImage> pictureOf(const QString &key, int depth);
    bool packsOver(const Frame *before, const Frame *frame) const;

    const CharacterData &m_data;
    int m_picturesKept = 0;
    std::shared_ptr<QSvgRenderer> m_svg;
    QCache<QString, Picture> m_cache;
    // A speaking frame's mouth shapes as they come out over its body, each
    // only the area a shape may change (cost in bytes): a shape shown again
    // is copied in, not drawn.
    QCache<QString, Picture> m_mouths;
    // How each speaking frame splits into body and mouth, by frame and scale.
    QHash<QPair<const Frame *, qreal>, MouthLayers> m_layers;
    PartCache m_parts;
    bool m_placementsCounted = false;
    struct PackedPicture
    {
        QByteArray bits;    // the image's pixels less their zero runs: XORed with base's, if any
        QByteArray shape;   // the solid picture's shape, its rectangles compressed
        QString base;       // the picture shown before it when it was drawn
        QSize size;
        qreal dpr = 1;
    };
    // The picture last handed out, and under which key (none while speaking).
    QString m_lastKey;
    QImage m_last;
    QSet<const Frame *> m_packedFrames;
    QSet<const Frame *> m_restFrames;
    QHash<const Frame *, const Animation *> m_routineOf;
    QCache<QString, PackedPicture> m_packed;   // cost in bytes
    qsizetype m_limitKiB = 0;   // for whole pictures and packed ones together
    qint64 m_drawn = 0;
    qint64 m_drawnAtTrim = 0;
    qint64 m_drawnAtRead = 0;
    PartCache *partsAt(qreal dpr);
};

} // namespace horavox::agent
