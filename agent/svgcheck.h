// Safety scan of a character's artwork, run before the SVG reaches QSvgRenderer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStringView>

namespace horavox::agent {

// Limits on the artwork's structure, so the renderer never recurses deeply
// or expands <use> references without bound. Drawing one element into a
// 128-pixel frame takes 0.05 to 0.8 ms (opacity and wide strokes cost most),
// so the element count, with every <use> drawn out, is what bounds a frame.
inline constexpr int kMaxSvgDepth = 64;
inline constexpr int kMaxSvgElements = 10000;
inline constexpr qint64 kMaxSvgExpandedElements = 10000;
// The XML reader checks attributes for duplicates pairwise: a tag with 100000
// attributes takes minutes. Counted on the raw text before the reader runs.
inline constexpr int kMaxSvgAttributes = 64;
// Drawing cost: stroking 25000 points takes 0.4 s, 100000 letters of text 1.4 s,
// and a gradient's stops load in quadratic time.
inline constexpr qsizetype kMaxSvgPathNumbers = 20000;
inline constexpr qsizetype kMaxSvgText = 4096;
inline constexpr int kMaxSvgStops = 256;
// Style sheets: 2.8 MB of CSS takes the renderer 0.6 s and 240 MB to read.
inline constexpr qsizetype kMaxSvgStyle = 65536;
// The renderer matches every selector of a style sheet against every element:
// 4000 selectors and 9000 elements take it 7 s to read. About 0.1 s at most.
inline constexpr qint64 kMaxSvgStyleMatches = 500000;
// Stroking costs by the point and grows with the stroke's width: 9990 points
// at width 400 take 7 s to draw in a 128-pixel frame. Counted as points times
// width (from 1, and at most twice the frame's larger side) over every
// stroked element; what the count misses, drawing each frame once at load finds.
inline constexpr qint64 kMaxSvgStrokeCost = 200000;

// Text from the file as it appears in an error: cut after 60 characters,
// control characters shown as '?', so a message stays one short line.
QString shownInError(QStringView text);

// What one frame may draw, in elements times frame pixels: 600 elements
// covering a 128 x 128 frame take about half a second. Fewer for larger frames.
inline constexpr qint64 kMaxDrawnElementPixels = 600LL * 128 * 128;

struct SvgCheck
{
    // Empty when the document is safe to render: well-formed, no DTD or
    // processing instructions, nothing that reaches outside the document, a
    // root <svg> whose viewBox is "0 0 width height". Otherwise the reason,
    // prefixed "svg: ".
    QString error;
    // For each id: the elements drawing it draws, with every <use> drawn out.
    QHash<QString, qint64> drawnElements;
};

SvgCheck checkSvg(const QByteArray &svg, QSize frameSize);

} // namespace horavox::agent
