// Turning a character's animations into pictures: which frame shows when, and
// the frame drawn from the parts of the character's SVG.
#pragma once

#include "agent/characterfile.h"

#include <QBitmap>
#include <QCache>
#include <QImage>
#include <QSvgRenderer>

#include <memory>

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

// Draws frames at a device pixel ratio and keeps the recent ones.
class FrameRenderer
{
public:
    explicit FrameRenderer(const CharacterData &data);

    struct Picture
    {
        QImage image;   // frameSize * dpr pixels, devicePixelRatio set
        QBitmap mask;   // frameSize, from the image's alpha (for shaped windows)
    };

    // mouth: the shape key for "@mouth" parts ("closed", "open", ...).
    Picture render(const Frame &frame, const QString &mouth, qreal dpr);
    // Draws one frame into a fresh image, without the cache.
    QImage draw(const Frame &frame, const QString &mouth, qreal dpr);

    static bool usesMouth(const Frame &frame);

private:
    const CharacterData &m_data;
    std::shared_ptr<QSvgRenderer> m_svg;
    QCache<QString, Picture> m_cache;
};

} // namespace horavox::agent
