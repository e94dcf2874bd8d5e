// The runtime's parts that need no running character: frame timing, frame
// drawing, the balloon's place, synthesised sounds and silent playback.
#include "agent/balloon.h"
#include "agent/characterwindow.h"
#include "agent/framerenderer.h"
#include "agent/runtimecharacter.h"
#include "agent/soundoutput.h"

#include <QBitmap>
#include <QSvgRenderer>
#include <QTest>
#include <QThread>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>

using namespace horavox::agent;
using namespace Qt::StringLiterals;

namespace {

// The macro has to expand to a plain string literal, because QStringLiteral builds the string at
// compile time. A pointer or a value computed at run time would not compile.
const QString kFixtures = QStringLiteral(HORAVOX_RUNTIME_FIXTURES);

// The frames last 100, 50 and 200 ms, so the picture changes at 100 and 150 ms and a round ends at
// 350 ms. The unequal lengths show up a lookup that divides the time evenly, and the expected
// values in framePosition_data follow from these sums.
Animation threeFrames(bool loop)
{
    Animation a;
    a.name = u"Three"_s;
    a.loop = loop;
    for (int ms : {100, 50, 200}) {
        Frame f;
        f.durationMs = ms;
        a.frames.append(f);
    }
    return a;
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject
{
    int paints = 0;
    // The base class returns false here, so the event goes on to the widget and is painted as
    // usual. Returning true after counting would swallow the paint, and the window under test
    // would stay undrawn.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

QList<double> samples(const QByteArray &pcm)
{
    QList<double> out;
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        out.append(s[i] / 32768.0);
    return out;
}

// One of the shipped characters as built, by name.
LoadResult loadShipped(const QString &who)
{
    const QString path = findCharacterFile(who + u".acs"_s, {QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR)});
    if (path.isEmpty())
        return {std::nullopt, who + u" not built"_s};
    return loadCharacterFile(path);
}

// Rows of each shipped character at each of the given scales.
void shippedAtScales(std::initializer_list<qreal> scales)
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<qreal>("dpr");
    for (const QString &name : {u"Merlin"_s, u"Genie"_s, u"Peedy"_s, u"Robby"_s})
        for (qreal dpr : scales)
            QTest::newRow(qPrintable(u"%1 %2x"_s.arg(name).arg(dpr))) << name << dpr;
}

} // namespace

class TestRuntimeParts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void framePosition_data();
    void framePosition();
    void framesDrawTheirPartsAtAnyScale_data();
    void framesDrawTheirPartsAtAnyScale();
    void frameCacheHoldsALoopAndIsBounded();
    void trimmedFramesAreDrawnAgainAlike();
    void packedFramesComeBackAlike_data();
    void packedFramesComeBackAlike();
    void speakingMouthOverBodyIsTheWholeFrame_data();
    void speakingMouthOverBodyIsTheWholeFrame();
    void partsOverTheMouthAreDrawnOverIt();
    void keptPartsDrawAsDrawnAnew_data();
    void keptPartsDrawAsDrawnAnew();
    void repeatedPlacementsAreKeptFromTheFirstDrawing();
    void solidPicturesAreTheDrawingCutAtHalf_data();
    void solidPicturesAreTheDrawingCutAtHalf();
    void shapedWindowIsCutToTheFrame();
    void windowRepaintsAndCutsOnlyForANewPicture();
    void changedPixels_data();
    void changedPixels();
    void windowRepaintsOnlyWhatChanged();
    void balloonPlacement_data();
    void balloonPlacement();
    void balloonOutlineHasItsTail();
    void balloonSizeIsBounded_data();
    void balloonSizeIsBounded();
    void longSpeechBalloonHoldsOnlyTheLinesInView();
    void balloonRepaintsOnlyTheNewWords();
    void longSpeechWrapsAsOneLayoutWould_data();
    void longSpeechWrapsAsOneLayoutWould();
    void keepOnScreen_data();
    void keepOnScreen();
    void effects_data();
    void effects();
    void playbackWithoutDeviceFollowsElapsedTime();

private:
    // Empty until initTestCase has filled it, then shared by the tests. They hold references and
    // pointers to its animations and frames, so it must not be reassigned or changed between them.
    // A test that needs other frames copies the character first.
    std::optional<CharacterData> m_tester;
};

void TestRuntimeParts::initTestCase()
{
    LoadResult r = loadCharacterFile(kFixtures + u"/Tester.acs"_s);
    // Checked before the move, so a failed load ends here with the loader's own message instead of
    // leaving an empty optional for later tests to dereference.
    QVERIFY2(r.data, qPrintable(r.error));
    m_tester = std::move(r.data);
}

// A frame owns its first millisecond but not its end: at 100 ms the second frame is already
// showing. The next change is counted from the start of the playback, not from the start of the
// frame or of the round.
void TestRuntimeParts::framePosition_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("nextChange");
    QTest::addColumn<bool>("finished");
    QTest::newRow("start") << false << 0 << 0 << 100 << false;
    QTest::newRow("second frame") << false << 100 << 1 << 150 << false;
    QTest::newRow("last frame") << false << 349 << 2 << 350 << false;
    // Once an animation that does not loop is over, the position stays on the last frame and the
    // next change stays at the total length, however late it is asked. The row at 9000 ms expects
    // the same values as this one at 350.
    QTest::newRow("done") << false << 350 << 2 << 350 << true;
    QTest::newRow("long done") << false << 9000 << 2 << 350 << true;
    // 360 ms is 10 ms into the second round, so the first frame shows until 350 + 100 = 450. In
    // the next row 820 ms is 120 ms into the third round, which falls in the second frame, and
    // that ends at 700 + 150 = 850.
    QTest::newRow("loop wraps") << true << 360 << 0 << 450 << false;
    QTest::newRow("loop third cycle") << true << 2 * 350 + 120 << 1 << 2 * 350 + 150 << false;
}

void TestRuntimeParts::framePosition()
{
    QFETCH(bool, loop);
    QFETCH(int, at);
    QFETCH(int, index);
    QFETCH(int, nextChange);
    QFETCH(bool, finished);
    // The full name is needed because the test slot of the same name hides the free function
    // inside this class. The changedPixels and keepOnScreen tests do the same.
    const FramePosition p = horavox::agent::framePosition(threeFrames(loop), at, loop);
    QCOMPARE(p.index, index);
    QCOMPARE(p.nextChangeMs, nextChange);
    QCOMPARE(p.finished, finished);
    QCOMPARE(animationDurationMs(threeFrames(loop)), 350);
}

void TestRuntimeParts::framesDrawTheirPartsAtAnyScale_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("1.5x") << 1.5;
    QTest::newRow("2x") << 2.0;
}

void TestRuntimeParts::framesDrawTheirPartsAtAnyScale()
{
    QFETCH(qreal, dpr);
    FrameRenderer renderer(*m_tester);
    const Animation *wave = m_tester->animation(u"wave"_s);
    QVERIFY(wave);
    // Takes a point in window pixels and reads the image's device pixel there, since pixelColor
    // takes no account of the device pixel ratio. At 1.5x the point 55,32 is read at 82,48, the
    // fraction cut off.
    const auto pixel = [&](const QImage &img, double x, double y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };

    const FrameRenderer::Picture first = renderer.render(wave->frames[0], u"closed"_s, dpr);
    QCOMPARE(first.image.size(), QSize(64, 64) * dpr);
    QCOMPARE(first.image.devicePixelRatio(), dpr);
    QCOMPARE(pixel(first.image, 32, 25), QColor(255, 0, 0));       // the body
    QCOMPARE(pixel(first.image, 55, 32), QColor(0, 255, 0));       // the arm, kept in <defs>
    QCOMPARE(pixel(first.image, 2, 2).alpha(), 0);                 // around it, nothing
    QCOMPARE(pixel(first.image, 32, 44), QColor(0, 0, 0));         // closed mouth

    // The arm raised by its part's dy.
    const QImage raised = renderer.render(wave->frames[1], u"closed"_s, dpr).image;
    QCOMPARE(pixel(raised, 55, 22), QColor(0, 255, 0));
    QCOMPARE(pixel(raised, 55, 32).alpha(), 0);

    // "@mouth" follows the shape asked for: the open mouth reaches down to y 47.
    const QImage open = renderer.render(wave->frames[0], u"open"_s, dpr).image;
    QCOMPARE(pixel(open, 32, 47), QColor(0, 0, 0));
    QCOMPARE(pixel(first.image, 32, 47), QColor(255, 0, 0));

    // The solid picture for a window cut to shape: its shape is in window
    // pixels and covers exactly what is drawn, every pixel in full or not at all.
    QVERIFY(first.shape.isEmpty());
    const FrameRenderer::Picture solid = renderer.render(wave->frames[0], u"closed"_s, dpr, true);
    // Joining the shape's bounds with the frame's rectangle leaves that rectangle unchanged only
    // if the shape does not stick out of it. An empty shape would pass this too, which is why the
    // points inside are checked next.
    QCOMPARE(solid.shape.boundingRect().united(QRect(0, 0, 64, 64)), QRect(0, 0, 64, 64));
    QVERIFY(solid.shape.contains(QPoint(32, 32)));
    QVERIFY(solid.shape.contains(QPoint(55, 32)));
    QVERIFY(!solid.shape.contains(QPoint(2, 2)));
    QCOMPARE(solid.image.size(), QSize(64, 64) * dpr);
    QCOMPARE(solid.image.devicePixelRatio(), dpr);
    QCOMPARE(solid.image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(pixel(solid.image, 32, 25), QColor(255, 0, 0));
    for (int y = 0; y < solid.image.height(); ++y)
        for (int x = 0; x < solid.image.width(); ++x) {
            const int a = solid.image.pixelColor(x, y).alpha();
            QVERIFY2(a == 0 || a == 255, qPrintable(u"%1,%2: %3"_s.arg(x).arg(y).arg(a)));
        }

    // Drawn once, then taken from the cache, either kind.
    QCOMPARE(renderer.render(wave->frames[0], u"closed"_s, dpr).image.cacheKey(), first.image.cacheKey());
    // Equal cache keys mean the two images share the same pixel data, which comparing pixels could
    // not tell from a fresh but identical drawing. The plain and the solid picture of a frame are
    // kept side by side: asking for the second did not push out the first.
    QCOMPARE(renderer.render(wave->frames[0], u"closed"_s, dpr, true).image.cacheKey(), solid.image.cacheKey());
}

void TestRuntimeParts::frameCacheHoldsALoopAndIsBounded()
{
    // A character with one long animation of large frames: 120 frames of
    // 400x400, each picture 625 KiB.
    CharacterData big = *m_tester;
    big.frameSize = QSize(400, 400);
    Animation &longest = big.animations.first();
    const Frame one = longest.frames.first();
    longest.frames = QList<Frame>(120, one);
    for (qsizetype i = 0; i < longest.frames.size(); ++i)
        longest.frames[i].parts.first().dx = double(i % 7);
    FrameRenderer renderer(big);
    // Never more than 16 MiB, at any scale.
    QCOMPARE(renderer.cacheLimitKiB(), 16 * 1024);
    QCOMPARE(renderer.cacheLimitKiB(2.0), 16 * 1024);

    // Our small character: a round of its longest animation is kept whole,
    // at 1x and at 2x, and the cache is far below the ceiling.
    for (qreal dpr : {1.0, 2.0}) {
        FrameRenderer small(*m_tester);
        const Animation *most = &m_tester->animations.first();
        for (const Animation &a : m_tester->animations)
            if (a.frames.size() > most->frames.size())
                most = &a;
        QList<qint64> first;
        for (const Frame &f : most->frames)
            first << small.render(f, u"closed"_s, dpr).image.cacheKey();
        QList<qint64> again;
        for (const Frame &f : most->frames)
            again << small.render(f, u"closed"_s, dpr).image.cacheKey();
        QCOMPARE(again, first);
        const int pictureKiB = int(64 * dpr * 64 * dpr * 4 / 1024);
        QVERIFY(small.cacheLimitKiB() >= pictureKiB * most->frames.size());
        QVERIFY2(small.cacheLimitKiB() <= 4 * 1024, qPrintable(QString::number(small.cacheLimitKiB())));
    }

    // Merlin's longest animation is a routine: kept packed, it takes no room
    // there, and the room is what the longest of the others needs.
    const LoadResult merlin = loadShipped(u"Merlin"_s);
    QVERIFY2(merlin.data, qPrintable(merlin.error));
    const Animation *stargaze = merlin.data->animation(u"Idle2Stargaze"_s);
    QVERIFY(stargaze);
    qsizetype others = 0;
    for (const Animation &a : merlin.data->animations) {
        QVERIFY(a.frames.size() <= stargaze->frames.size());
        if (&a != stargaze)
            others = std::max(others, a.frames.size());
    }
    QVERIFY(others < stargaze->frames.size());
    FrameRenderer packing(*merlin.data);
    QCOMPARE(packing.cacheLimitKiB(), int(64 * (stargaze->frames.size() + stargaze->frames.size() / 3)));
    QSet<const Frame *> routine;
    for (const Frame &f : stargaze->frames)
        routine.insert(&f);
    packing.setPackedFrames(routine);
    QCOMPARE(packing.cacheLimitKiB(), int(64 * (others + others / 3)));
}

void TestRuntimeParts::trimmedFramesAreDrawnAgainAlike()
{
    // Without the loader's renderer the artwork is the frame renderer's own,
    // let go at each trim and read again when next drawn from.
    CharacterData data = *m_tester;
    data.renderer.reset();
    FrameRenderer renderer(data);
    const Frame &rest = data.animation(u"RestPose"_s)->frames[0];
    const Animation *wave = data.animation(u"Wave"_s);
    const FrameRenderer::Picture kept = renderer.render(rest, u"closed"_s, 1);
    QList<FrameRenderer::Picture> before;
    for (const Frame &f : wave->frames)
        before << renderer.render(f, u"open"_s, 1, true);
    QCOMPARE(renderer.cachedPictures(), 1 + wave->frames.size());

    QVERIFY(renderer.artwork());
    renderer.trim({&rest});
    QVERIFY(!renderer.artwork());
    QCOMPARE(renderer.cachedPictures(), 1);
    QCOMPARE(renderer.cachedPicturesOf(rest), 1);
    QCOMPARE(renderer.cachedPicturesOf(wave->frames[0]), 0);
    // A kept picture needs no artwork.
    QCOMPARE(renderer.render(rest, u"closed"_s, 1).image.cacheKey(), kept.image.cacheKey());
    QVERIFY(!renderer.artwork());
    // What was let go is drawn again, the same to the pixel, mask and all.
    for (qsizetype i = 0; i < wave->frames.size(); ++i) {
        const FrameRenderer::Picture again = renderer.render(wave->frames[i], u"open"_s, 1, true);
        QVERIFY(again.image.cacheKey() != before[i].image.cacheKey());
        QCOMPARE(again.image, before[i].image);
        QVERIFY(!again.shape.isEmpty());
        QCOMPARE(again.shape, before[i].shape);
    }
    // Read again for them on this thread, not on the one that drew.
    QVERIFY(renderer.artwork());
    QCOMPARE(renderer.artwork()->thread(), QThread::currentThread());
    QCOMPARE(renderer.cachedPicturesOf(wave->frames[0]), 1);
    // Mouth shapes kept while speaking go with their frames.
    renderer.render(wave->frames[0], u"open"_s, 1, true, true);
    QVERIFY(renderer.cachedMouths() > 0);
    renderer.trim({&wave->frames[0]});
    QVERIFY(renderer.cachedMouths() > 0);
    renderer.trim({});
    QCOMPARE(renderer.cachedPictures(), 0);
    QCOMPARE(renderer.cachedMouths(), 0);

    // A large artwork, that a request's first picture would wait for, is
    // kept, and read anew at a trim once it has drawn since it was read.
    CharacterData large = data;
    const qsizetype end = large.svg.lastIndexOf("</svg>");
    QVERIFY(end > 0);
    large.svg.insert(end, "<!--" + QByteArray(100 * 1024, 'x') + "-->");
    FrameRenderer big(large);
    const QSvgRenderer *read = big.artwork();
    big.trim({});
    QCOMPARE(big.artwork(), read);
    QCOMPARE(big.render(rest, u"closed"_s, 1).image, kept.image);
    big.trim({});
    QVERIFY(big.artwork());
    QVERIFY(big.artwork() != read);
    read = big.artwork();
    big.trim({});
    QCOMPARE(big.artwork(), read);
}

void TestRuntimeParts::packedFramesComeBackAlike_data()
{
    shippedAtScales({1.0, 2.0});
}

void TestRuntimeParts::packedFramesComeBackAlike()
{
    // A routine's pictures are drawn once, kept packed through trims, each
    // over the one before, and come back the same to the pixel, mask and
    // all, in the order they play or in any other.
    QFETCH(QString, who);
    QFETCH(qreal, dpr);
    const LoadResult loaded = loadShipped(who);
    QVERIFY2(loaded.data, qPrintable(loaded.error));
    const CharacterData &c = *loaded.data;
    const Animation *routine = nullptr;
    for (const Animation &a : c.animations)
        if (a.name.startsWith(u"Idle1"_s) && a.frames.size() > 2)
            routine = &a;
    QVERIFY(routine);
    const Frame &rest = c.animation(u"RestPose"_s)->frames[0];
    const QList<Frame> &frames = routine->frames;
    QSet<const Frame *> packed;
    for (const Frame &f : frames)
        packed.insert(&f);
    FrameRenderer renderer(c);
    renderer.setPackedFrames(packed, {&rest});
    qsizetype whole = 0;
    qsizetype drawnAlone = 0;
    FrameRenderer plain(c);
    for (const bool solid : {true, false}) {
        renderer.render(rest, u"closed"_s, dpr, solid);
        // The first picture brings those after it, drawn in one go.
        const qint64 atFirst = renderer.drawn();
        QList<FrameRenderer::Picture> drawn;
        for (const Frame &f : frames) {
            drawn << renderer.render(f, u"closed"_s, dpr, solid);
            if (drawn.size() == 1)
                QVERIFY(renderer.drawn() > atFirst + 1);
            // As a renderer that packs nothing draws it.
            const FrameRenderer::Picture alone = plain.render(f, u"closed"_s, dpr, solid);
            QCOMPARE(drawn.last().image, alone.image);
            QCOMPARE(drawn.last().shape, alone.shape);
            const QImage &image = drawn.last().image;
            whole += image.sizeInBytes();
            // What the picture holds but clear pixels.
            const auto *pixels = reinterpret_cast<const QRgb *>(image.constBits());
            drawnAlone += 4 * std::count_if(pixels, pixels + image.sizeInBytes() / 4, [](QRgb p) { return p != 0; });
        }
        const qint64 drawings = renderer.drawn();
        renderer.trim({&rest});
        QCOMPARE(renderer.cachedPictures(), solid ? 1 : 2);
        QList<qsizetype> order;
        for (qsizetype i = 0; i < frames.size(); ++i)
            order << i;
        for (qsizetype i = frames.size() - 1; i >= 0; --i)
            order << i;
        order << 1 << frames.size() - 1 << 0;
        for (const qsizetype i : order) {
            const FrameRenderer::Picture again = renderer.render(frames[i], u"closed"_s, dpr, solid);
            QCOMPARE(again.image.devicePixelRatio(), dpr);
            QCOMPARE(again.image, drawn[i].image);
            QCOMPARE(again.shape, drawn[i].shape);
            QCOMPARE(again.shape.isEmpty(), !solid);
        }
        QCOMPARE(renderer.drawn(), drawings);
    }
    QCOMPARE(renderer.packedPicturesOf(frames[1]), 2);
    // Packed over the picture before (the first over the rest pose), a
    // routine takes a fifth of its pictures whole or less, and clearly less
    // than what they draw each on its own; where a part moves at a time
    // (Merlin's beard stroked) less than half.
    const QString sizes = u"%1 of %2 whole, %3 drawn"_s.arg(renderer.packedBytes()).arg(whole).arg(drawnAlone);
    QVERIFY2(renderer.packedBytes() <= whole / 5, qPrintable(sizes));
    QVERIFY2(renderer.packedBytes() < drawnAlone * 7 / 10, qPrintable(sizes));
    if (who == u"Merlin"_s)
        QVERIFY2(renderer.packedBytes() < drawnAlone / 2, qPrintable(sizes));
    // They count against the room for whole pictures.
    QCOMPARE(renderer.cacheLimitKiB(), renderer.cacheLimitKiB(dpr) - int(renderer.packedBytes() / 1024));
    // Another scale is drawn as ever, and packed, with what follows; what is
    // let go is drawn again.
    qint64 drawings = renderer.drawn();
    renderer.render(frames[1], u"closed"_s, dpr * 1.5, true);
    QVERIFY(renderer.drawn() > drawings);
    QVERIFY(renderer.drawn() < drawings + frames.size());
    drawings = renderer.drawn();
    renderer.dropPacked();
    QCOMPARE(renderer.packedBytes(), 0);
    QCOMPARE(renderer.cacheLimitKiB(), renderer.cacheLimitKiB(dpr));
    renderer.render(frames[1], u"closed"_s, dpr, true);
    QVERIFY(renderer.drawn() > drawings);
}

void TestRuntimeParts::speakingMouthOverBodyIsTheWholeFrame_data()
{
    shippedAtScales({1.0, 2.0});
}

void TestRuntimeParts::speakingMouthOverBodyIsTheWholeFrame()
{
    QFETCH(QString, who);
    QFETCH(qreal, dpr);
    const LoadResult loaded = loadShipped(who);
    QVERIFY2(loaded.data, qPrintable(loaded.error));
    const CharacterData &c = *loaded.data;
    // Every frame of its speech, and a sample of every other animation's.
    QList<const Frame *> frames;
    const Animation *speak = c.animation(u"Speak"_s);
    QVERIFY(speak && !speak->frames.isEmpty());
    for (const Frame &f : speak->frames)
        frames << &f;
    for (const Animation &a : c.animations)
        for (qsizetype i = 0; i < a.frames.size(); i += 9)
            if (&a != speak)
                frames << &a.frames[i];
    const QStringList shapes{u"closed"_s, u"open"_s, u"wide"_s, u"round"_s};
    int composed = 0;
    for (const Frame *f : std::as_const(frames)) {
        if (!FrameRenderer::usesMouth(*f))
            continue;
        FrameRenderer renderer(c);
        for (bool solid : {false, true})
            for (const QString &shape : shapes) {
                const FrameRenderer::Picture over = renderer.render(*f, shape, dpr, solid, true);
                FrameRenderer whole(c);
                const FrameRenderer::Picture want = whole.render(*f, shape, dpr, solid);
                QCOMPARE(over.image.devicePixelRatio(), dpr);
                QVERIFY2(over.image == want.image,
                         qPrintable(u"%1 %2 %3"_s.arg(frames.indexOf(f)).arg(shape).arg(solid)));
                QCOMPARE(over.shape, want.shape);
                // Shown again, the kept mouth is copied over the kept body: the same pixels.
                const FrameRenderer::Picture again = renderer.render(*f, shape, dpr, solid, true);
                QVERIFY2(again.image == want.image,
                         qPrintable(u"again %1 %2 %3"_s.arg(frames.indexOf(f)).arg(shape).arg(solid)));
                QCOMPARE(again.shape, want.shape);
            }
        // Drawn over a kept body (plain, and solid with the plain one's
        // mouth area); of each mouth shape only the part it changes is kept,
        // plain and solid.
        QSvgRenderer svg(c.svg);
        const QRect area = mouthLayers(svg, c, *f, dpr).area;
        if (renderer.cachedPicturesOf(*f) == (area.isEmpty() ? 2 : 3)) {
            ++composed;
            QCOMPARE(renderer.cachedMouths(), area.isEmpty() ? 0 : 2 * shapes.size());
            // In a window cut to shape alone, one whole picture is kept a
            // frame: the solid body, and of the plain one the mouth's area.
            FrameRenderer solidOnly(c);
            for (const QString &shape : shapes)
                QVERIFY(solidOnly.render(*f, shape, dpr, true, true).image == FrameRenderer(c).render(*f, shape, dpr, true).image);
            const auto kib = [](QSize s) { return std::max<qsizetype>(1, qsizetype(s.width()) * s.height() * 4 / 1024); };
            QCOMPARE(solidOnly.cachedPicturesOf(*f), area.isEmpty() ? 1 : 2);
            QCOMPARE(solidOnly.cachedKiB(), kib((QSizeF(c.frameSize) * dpr).toSize()) + (area.isEmpty() ? 0 : kib(area.size())));
        }
    }
    // Each frame of speech is drawn as a body and its mouths.
    QVERIFY2(composed >= speak->frames.size(), qPrintable(QString::number(composed)));
}

void TestRuntimeParts::partsOverTheMouthAreDrawnOverIt()
{
    // Half of the body again over the mouth, and the arm (elsewhere) after it.
    CharacterData c = *m_tester;
    const auto wave = std::find_if(c.animations.begin(), c.animations.end(),
                                   [](const Animation &a) { return a.name.compare(u"wave"_s, Qt::CaseInsensitive) == 0; });
    QVERIFY(wave != c.animations.end());
    Frame &f = wave->frames.first();
    const auto mouth = std::find_if(f.parts.begin(), f.parts.end(), [](const PartRef &p) { return p.id == u"@mouth"; });
    QVERIFY(mouth != f.parts.end());
    const auto other = std::find_if(f.parts.begin(), f.parts.end(), [](const PartRef &p) { return p.id != u"@mouth"; });
    QVERIFY(other != f.parts.end());
    // A copy of the frame's first part that is not the mouth, at half opacity and appended last,
    // so it is drawn after the mouth. Were the mouth simply laid on top of a finished body, it
    // would come out undimmed and the picture would differ.
    PartRef veil = *other;
    veil.opacity = 0.5;
    f.parts.append(veil);
    for (qreal dpr : {1.0, 2.0})
        for (const QString &shape : {u"closed"_s, u"open"_s}) {
            FrameRenderer renderer(c);
            const QImage over = renderer.render(f, shape, dpr, false, true).image;
            // Counted before draw is called, so the number comes from the one render call. A
            // single picture is kept although the frame has parts both under and over its mouth.
            QCOMPARE(renderer.cachedPicturesOf(f), 1);
            QCOMPARE(over, renderer.draw(f, shape, dpr));
        }
}

void TestRuntimeParts::keptPartsDrawAsDrawnAnew_data()
{
    shippedAtScales({2.0});
}

void TestRuntimeParts::keptPartsDrawAsDrawnAnew()
{
    QFETCH(QString, who);
    QFETCH(qreal, dpr);
    const LoadResult loaded = loadShipped(who);
    QVERIFY2(loaded.data, qPrintable(loaded.error));
    const CharacterData &c = *loaded.data;
    // A kept part is blended whole where its shapes were blended one by one:
    // a level or two of rounding, never a pixel more or less in a shape.
    constexpr int kRounding = 2;
    const auto furthest = [](const QImage &a, const QImage &b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                 std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            }
        return most;
    };
    // What a solid picture's shape must be: the alpha at least half, taken
    // by nearest pixel (as solidPicturesAreTheDrawingCutAtHalf has it).
    const auto shapeOf = [&](const QImage &drawn) {
        QImage solid = drawn.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < solid.height(); ++y)
            for (int x = 0; x < solid.width(); ++x)
                solid.setPixel(x, y, qAlpha(solid.pixel(x, y)) >= 128 ? 0xff000000u : 0u);
        return QRegion(QBitmap::fromImage(solid.createAlphaMask().scaled(c.frameSize)));
    };
    QSvgRenderer svg(c.svg);
    FrameRenderer renderer(c);
    for (const QString &name : {u"Greet"_s, u"Explain"_s, u"DoMagic1"_s, u"Greet"_s}) {
        const Animation *a = c.animation(name);
        QVERIFY(a);
        for (qsizetype i = 0; i < a->frames.size(); ++i) {
            const Frame &f = a->frames[i];
            const QString where = u"%1 frame %2"_s.arg(name).arg(i);
            const QImage drawn = renderer.render(f, u"closed"_s, dpr).image;
            // Against every part drawn shape by shape.
            const QImage byShapes = drawFrame(svg, c, f, u"closed"_s, dpr);
            QVERIFY2(furthest(drawn, byShapes) <= kRounding, qPrintable(where));
            const FrameRenderer::Picture solid = renderer.render(f, u"closed"_s, dpr, true);
            QVERIFY2(solid.shape == shapeOf(byShapes), qPrintable(where));
            // Whatever was drawn and kept before, the same pixels as a renderer's first drawing.
            FrameRenderer fresh(c);
            QVERIFY2(drawn == fresh.render(f, u"closed"_s, dpr).image, qPrintable(where));
            QVERIFY(renderer.parts().bytes() <= renderer.parts().maxBytes());
        }
    }
    QCOMPARE(renderer.parts().maxBytes(), 2 * 1024 * 1024);
    // The body stays while the arms move, and Greet comes again.
    QVERIFY2(renderer.parts().hits() > 100, qPrintable(QString::number(renderer.parts().hits())));
    QVERIFY(renderer.parts().count() > 0);
    renderer.trim({});
    QCOMPARE(renderer.parts().count(), 0);
    QCOMPARE(renderer.parts().bytes(), 0);
    // At 1x nothing is kept.
    FrameRenderer plain(c);
    for (const Frame &f : c.animation(u"Greet"_s)->frames)
        plain.render(f, u"closed"_s, 1);
    QCOMPARE(plain.parts().count(), 0);
}

void TestRuntimeParts::repeatedPlacementsAreKeptFromTheFirstDrawing()
{
    // The body placed alike in both frames, the arm each time elsewhere.
    CharacterData c = *m_tester;
    PartRef body;
    body.id = u"body"_s;
    PartRef arm;
    arm.id = u"arm"_s;
    Animation two;
    two.name = u"Two"_s;
    for (float dy : {-6.0f, 5.0f}) {
        arm.dy = dy;
        two.frames.append(Frame());
        two.frames.last().parts = {body, arm};
    }
    c.animations = {two};
    QVERIFY(repeatingPlacements(c) == QSet<PartCache::Key>{placementKey(body)});
    const Frame &first = c.animations[0].frames[0];
    const Frame &second = c.animations[0].frames[1];

    FrameRenderer renderer(c);
    renderer.render(first, u"closed"_s, 2);
    QCOMPARE(renderer.parts().repeating(), 1);
    QCOMPARE(renderer.parts().count(), 1);   // the body, at its first drawing
    QCOMPARE(renderer.parts().hits(), 0);
    const QImage copied = renderer.render(second, u"closed"_s, 2).image;
    QCOMPARE(renderer.parts().hits(), 1);
    QCOMPARE(renderer.parts().count(), 1);   // an arm placed once is never kept
    // The body is the first shape on a clear picture: copied, it is the very
    // drawing of each shape in turn.
    QSvgRenderer svg(c.svg);
    QCOMPARE(copied, drawFrame(svg, c, second, u"closed"_s, 2));
    // Drawn again after the body was let go: kept again.
    renderer.trim({});
    renderer.render(second, u"closed"_s, 2);
    QCOMPARE(renderer.parts().count(), 1);
    // At 1x nothing is kept, and the frames are not read for it.
    FrameRenderer plain(c);
    plain.render(first, u"closed"_s, 1);
    plain.render(second, u"closed"_s, 1);
    QCOMPARE(plain.parts().count(), 0);
    QCOMPARE(plain.parts().repeating(), 0);
}

void TestRuntimeParts::solidPicturesAreTheDrawingCutAtHalf_data()
{
    shippedAtScales({0.5, 1.0, 1.25, 1.5, 2.0, 3.0});
}

void TestRuntimeParts::solidPicturesAreTheDrawingCutAtHalf()
{
    QFETCH(QString, who);
    QFETCH(qreal, dpr);
    const LoadResult loaded = loadShipped(who);
    QVERIFY2(loaded.data, qPrintable(loaded.error));
    const CharacterData &c = *loaded.data;
    // What a solid picture must be, by Qt's own conversions: the drawing
    // unpremultiplied and kept where at least half opaque, at full strength;
    // its shape the alpha mask scaled to window pixels by nearest pixel.
    const auto wantImage = [](const QImage &drawn) {
        QImage out = drawn.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                out.setPixel(x, y, qAlpha(p) >= 128 ? (p | 0xff000000u) : 0u);
            }
        return out;
    };
    const auto wantShape = [&](const QImage &solid) {
        const QImage alpha = solid.createAlphaMask(Qt::AutoColor | Qt::ThresholdAlphaDither)
                                 .scaled(c.frameSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return QRegion(QBitmap::fromImage(alpha));
    };
    int frames = 0;
    for (const Animation &a : c.animations)
        for (qsizetype i = 0; i < a.frames.size(); i += 5) {
            FrameRenderer renderer(c);
            const Frame &f = a.frames[i];
            const QImage drawn = renderer.draw(f, u"closed"_s, dpr);
            const FrameRenderer::Picture solid = renderer.render(f, u"closed"_s, dpr, true);
            const QString where = u"%1 frame %2"_s.arg(a.name).arg(i);
            QCOMPARE(solid.image.format(), QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(solid.image.devicePixelRatio(), dpr);
            QImage plain = solid.image;
            plain.reinterpretAsFormat(QImage::Format_ARGB32);
            plain.setDevicePixelRatio(1);
            QVERIFY2(plain == wantImage(drawn), qPrintable(where));
            QVERIFY2(solid.shape == wantShape(solid.image), qPrintable(where));
            frames += solid.shape.isEmpty() ? 0 : 1;
        }
    // Shapes of something: a fading frame may leave nothing at half strength.
    QVERIFY2(frames > 20, qPrintable(QString::number(frames)));
}

void TestRuntimeParts::shapedWindowIsCutToTheFrame()
{
    FrameRenderer renderer(*m_tester);
    const Frame &rest = m_tester->animation(u"RestPose"_s)->frames[0];
    const FrameRenderer::Picture p = renderer.render(rest, u"closed"_s, 1);
    const FrameRenderer::Picture solid = renderer.render(rest, u"closed"_s, 1, true);
    CharacterWindow w(QSize(64, 64));
    w.setPicture(p.image, p.shape);
    QVERIFY(w.cutOut().isEmpty());
    w.setShaped(true);
    w.setPicture(solid.image, solid.shape);
    QVERIFY(w.cutOut().contains(QPoint(32, 32)));
    QVERIFY(!w.cutOut().contains(QPoint(2, 2)));
    // The native window is cut; the widget's repaints are not.
    QVERIFY(w.mask().isEmpty());
    QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!w.testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(w.windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Cut out, every pixel is either drawn in full or not at all: no edge
    // darkened by the black that shows behind it without a compositor.
    const QImage cut = w.grab().toImage();
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            const int a = cut.pixelColor(x, y).alpha();
            QVERIFY2(a == 0 || a == 255, qPrintable(u"%1,%2: %3"_s.arg(x).arg(y).arg(a)));
        }
    w.setShaped(false);
    w.setPicture(p.image, p.shape);
    QVERIFY(w.cutOut().isEmpty());
    // Translucent where nothing is drawn, blended at the edges.
    const QImage shot = w.grab().toImage();
    QCOMPARE(shot.pixelColor(2, 2).alpha(), 0);
    QCOMPARE(shot.pixelColor(32, 25), QColor(255, 0, 0));
    bool blended = false;
    for (int x = 0; x < 32 && !blended; ++x)
        blended = shot.pixelColor(x, 32).alpha() > 0 && shot.pixelColor(x, 32).alpha() < 255;
    QVERIFY(blended);
}

void TestRuntimeParts::windowRepaintsAndCutsOnlyForANewPicture()
{
    FrameRenderer renderer(*m_tester);
    const Animation *wave = m_tester->animation(u"wave"_s);
    const FrameRenderer::Picture up = renderer.render(wave->frames[1], u"closed"_s, 1, true);
    const FrameRenderer::Picture down = renderer.render(wave->frames[0], u"closed"_s, 1, true);
    QVERIFY(up.shape != down.shape);
    CharacterWindow w(QSize(64, 64));
    w.setPicture(down.image, down.shape);
    w.setShaped(true);
    PaintCounter counter;
    w.installEventFilter(&counter);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(counter.paints > 0);
    QCOMPARE(w.shapeChanges(), 1);

    // The same picture again (a held frame, a frame drawn from the cache):
    // no new cut-out and no repaint.
    counter.paints = 0;
    w.setPicture(down.image, down.shape);
    w.setPicture(renderer.render(wave->frames[0], u"closed"_s, 1, true).image, down.shape);
    QTest::qWait(60);
    QCOMPARE(counter.paints, 0);
    QCOMPARE(w.shapeChanges(), 1);

    // Another picture of the same outline: repainted, the cut-out kept.
    QImage recoloured = down.image.copy();
    recoloured.setPixelColor(32, 25, Qt::blue);
    w.setPicture(recoloured, down.shape);
    QCOMPARE(w.lastRepaint(), QRect(32, 25, 1, 1));
    QTRY_COMPARE(counter.paints, 1);
    QCOMPARE(w.shapeChanges(), 1);
    QCOMPARE(w.grab().toImage().pixelColor(32, 25), QColor(Qt::blue));

    // Another outline: the window follows it.
    w.setPicture(up.image, up.shape);
    QCOMPARE(w.shapeChanges(), 2);
    QCOMPARE(w.cutOut(), up.shape);
    QVERIFY(w.cutOut().contains(QPoint(55, 22)));
    QVERIFY(!w.cutOut().contains(QPoint(55, 32)));
    QTRY_COMPARE(counter.paints, 2);

    // Blended, then cut again: the cut-out is set anew.
    w.setShaped(false);
    QVERIFY(w.cutOut().isEmpty());
    w.setShaped(true);
    QCOMPARE(w.cutOut(), up.shape);
    QCOMPARE(w.shapeChanges(), 3);
}

void TestRuntimeParts::changedPixels_data()
{
    QTest::addColumn<QList<QPoint>>("changed");
    QTest::addColumn<QRect>("want");
    QTest::newRow("alike") << QList<QPoint>{} << QRect();
    QTest::newRow("one pixel") << QList<QPoint>{{5, 7}} << QRect(5, 7, 1, 1);
    QTest::newRow("corners") << QList<QPoint>{{0, 0}, {19, 9}} << QRect(0, 0, 20, 10);
    QTest::newRow("left on a low row, right on a high one") << QList<QPoint>{{16, 2}, {1, 8}}
                                                             << QRect(QPoint(1, 2), QPoint(16, 8));
    QTest::newRow("widened row by row, a change inside the bounds last")
        << QList<QPoint>{{10, 1}, {12, 3}, {4, 5}, {17, 7}, {8, 8}} << QRect(QPoint(4, 1), QPoint(17, 8));
}

void TestRuntimeParts::changedPixels()
{
    QFETCH(QList<QPoint>, changed);
    QFETCH(QRect, want);
    QImage a(20, 10, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    QImage b = a.copy();
    for (const QPoint &p : changed)
        b.setPixelColor(p, Qt::red);
    QCOMPARE(horavox::agent::changedPixels(a, b), want);
    // Pictures that cannot be compared pixel by pixel differ everywhere
    // either covers: a smaller picture leaves the rest of the old one to clear.
    QCOMPARE(horavox::agent::changedPixels(a, b.scaled(10, 5)), QRect(0, 0, 20, 10));
    // The smaller picture is now the old one. The answer has to be the same in either order, since
    // the area covers the larger of the two.
    QCOMPARE(horavox::agent::changedPixels(a.scaled(10, 5), b), QRect(0, 0, 20, 10));
    // Both pictures have the same size and format here, so it is the 24-bit format itself that
    // rules out a comparison, and the whole picture counts as changed.
    QCOMPARE(horavox::agent::changedPixels(a.convertToFormat(QImage::Format_RGB888), b.convertToFormat(QImage::Format_RGB888)),
             b.rect());
}

void TestRuntimeParts::windowRepaintsOnlyWhatChanged()
{
    for (qreal dpr : {1.0, 2.0}) {
        QImage a(QSize(64, 64) * dpr, QImage::Format_ARGB32_Premultiplied);
        a.fill(Qt::transparent);
        a.setDevicePixelRatio(dpr);
        QImage b = a.copy();
        // One device pixel is one window pixel at 2x too, rounded outwards.
        b.setPixelColor(int(31 * dpr) + 1, int(24 * dpr) + 1, Qt::red);
        CharacterWindow w(QSize(64, 64));
        w.setPicture(a, {});
        QCOMPARE(w.lastRepaint(), w.rect());   // the first picture, in full
        w.setPicture(b, {});
        // At 1x the red pixel is at 32,25, in the window as in the image. At 2x it is device pixel
        // 63,49, which lies at 31.5,24.5 in the window; rounding outwards gives the one window
        // pixel at 31,24. Rounding to the nearest could miss half of what changed.
        QCOMPARE(w.lastRepaint(), dpr == 1 ? QRect(32, 25, 1, 1) : QRect(31, 24, 1, 1));
        QCOMPARE(w.picture().cacheKey(), b.cacheKey());
        // Another scale: all of it.
        QImage c = b.copy();
        // The pixels are the same as before and only the ratio differs, so a comparison of pixels
        // alone would find nothing to repaint although the picture now covers another area.
        c.setDevicePixelRatio(dpr * 2);
        w.setPicture(c, {});
        QCOMPARE(w.lastRepaint(), w.rect());
    }
}

void TestRuntimeParts::balloonPlacement_data()
{
    QTest::addColumn<QRect>("character");
    QTest::addColumn<bool>("below");
    const QRect screen(0, 0, 1280, 800);
    QTest::newRow("room above") << QRect(600, 400, 128, 128) << false;
    // With only 10 pixels over the character, a balloon of 60 pixels of text plus padding and tail
    // cannot fit above, so it goes below.
    QTest::newRow("at the top") << QRect(600, 10, 128, 128) << true;
    QTest::newRow("left edge") << QRect(-60, 300, 128, 128) << false;
    QTest::newRow("right edge") << QRect(1200, 300, 128, 128) << false;
    QTest::newRow("top right corner") << QRect(1240, -20, 128, 128) << true;
    // There is no free place beside a character that fills the screen. The balloon then only has
    // to stay on the screen, and it is laid out as one below.
    QTest::newRow("whole screen") << QRect(0, 0, 1280, 800) << true;
}

void TestRuntimeParts::balloonPlacement()
{
    QFETCH(QRect, character);
    QFETCH(bool, below);
    const QRect screen(0, 0, 1280, 800);
    const QSize text(240, 60);
    const BalloonGeometry g = layoutBalloon(text, character, screen);
    QCOMPARE(g.below, below);
    // The padding counts on both sides, the tail once and only in the height. The window has the
    // same size above and below the character; only the place of the box and the tail in it
    // changes.
    QCOMPARE(g.window.size(), QSize(240 + 2 * kBalloonPadding, 60 + 2 * kBalloonPadding + kBalloonTail));
    QVERIFY2(screen.contains(g.window), "balloon off screen");
    if (character != screen) {
        // Beside the character, not over it.
        QVERIFY(!g.window.intersects(character));
        QCOMPARE(below ? g.window.top() > character.bottom() : g.window.bottom() < character.top(), true);
    }
    // The tail points as near the character's middle as the box allows.
    const int tipX = g.window.left() + int(g.tip.x());
    // The tail can only point straight at the middle if that lies at least 30 pixels inside the
    // box. In the "right edge" row the middle is at x 1263, while the box ends at 1279 at the
    // latest, so the check is skipped there. One pixel is allowed for rounding.
    if (g.window.left() + 30 < character.center().x() && character.center().x() < g.window.right() - 30)
        QVERIFY(std::abs(tipX - character.center().x()) <= 1);
    QCOMPARE(g.tip.y() < g.body.top(), below);
}

void TestRuntimeParts::balloonOutlineHasItsTail()
{
    const BalloonGeometry g = layoutBalloon(QSize(200, 40), QRect(500, 400, 128, 128), QRect(0, 0, 1280, 800));
    const QPainterPath path = balloonPath(g);
    QVERIFY(path.contains(g.body.center()));
    QVERIFY(path.contains(g.tip + QPointF(0, -3)));           // the tail, under the box
    // Level with the tip but at the far right, there must be nothing: the box has ended above and
    // the tail is narrow.
    QVERIFY(!path.contains(QPointF(g.body.right() - 1, g.tip.y() - 1)));
    QVERIFY(!path.contains(QPointF(g.body.left() + 0.6, g.body.top() + 0.6)));   // rounded corner
}

void TestRuntimeParts::keepOnScreen_data()
{
    QTest::addColumn<QPoint>("asked");
    QTest::addColumn<QPoint>("placed");
    // Two screens side by side, the right one lower and with a panel at its top.
    QTest::newRow("inside") << QPoint(186, 116) << QPoint(186, 116);
    QTest::newRow("above the top") << QPoint(92, -80) << QPoint(92, 0);
    QTest::newRow("left of all") << QPoint(-500, 300) << QPoint(0, 300);
    // The middle of the 128-pixel character, at 1264,764, is still on the first screen, so it is
    // pushed back into that one: 1280 - 128 = 1152 and 800 - 128 = 672.
    QTest::newRow("corner") << QPoint(1200, 700) << QPoint(1152, 672);
    // The middle, at 1334,854, is on the second screen, so x moves right to 1280. Its y can stay
    // at 790, since 918 is still above that screen's lower edge at 1024. The "straddling" row is
    // settled by the middle in the same way.
    QTest::newRow("middle on the other screen") << QPoint(1270, 790) << QPoint(1280, 790);
    QTest::newRow("second screen") << QPoint(1500, 400) << QPoint(1500, 400);
    QTest::newRow("under the panel") << QPoint(1500, 10) << QPoint(1500, 30);
    QTest::newRow("straddling") << QPoint(1250, 300) << QPoint(1280, 300);
    QTest::newRow("far right") << QPoint(9000, 300) << QPoint(2048 - 128, 300);
}

void TestRuntimeParts::keepOnScreen()
{
    QFETCH(QPoint, asked);
    QFETCH(QPoint, placed);
    const QList<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 30, 768, 994)};
    QCOMPARE(horavox::agent::keepOnScreen(asked, QSize(128, 128), screens), placed);
}

void TestRuntimeParts::balloonSizeIsBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("short") << u"hi there"_s << 1;
    QTest::newRow("two lines") << u"The time is 15 minutes past 2, and all is well in the house."_s << 2;
    // There is no blank to break at, so the word has to be broken inside to keep within the width.
    // Like the 2000 characters of the next row, it would need more lines than are shown, and the
    // height stops at five.
    QTest::newRow("a long word") << QString(200, u'x') << 5;
    QTest::newRow("a long speech") << u"word "_s.repeated(400) << 5;
}

void TestRuntimeParts::balloonSizeIsBounded()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    BalloonWindow b;
    b.present(text, QRect(300, 300, 128, 128));
    const QFontMetrics fm(b.font());
    const QSize size = b.geometryInfo().window.size();
    QCOMPARE(size.height(), lines * fm.lineSpacing() + 2 * kBalloonPadding + kBalloonTail);
    QVERIFY(size.width() <= BalloonWindow::wrapWidth(b.font()) + 2 * kBalloonPadding);
    QVERIFY(size.width() >= fm.horizontalAdvance(text.left(2)));
    // Nothing is shown before the first word is heard; all of it at the end.
    QCOMPARE(b.shownText(), QString());
    // The position may run past the end of the text; it then counts as all of it.
    b.setSpoken(text.size() + 10);
    QCOMPARE(b.shownText(), text);
}

void TestRuntimeParts::longSpeechBalloonHoldsOnlyTheLinesInView()
{
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words << u"word%1"_s.arg(i);
    const QString text = words.join(u' ');
    const QRect character(300, 400, 128, 128);
    BalloonWindow walked;
    walked.present(text, character);
    // Lines are made only when the balloon is drawn, so presenting even a long text holds none
    // yet.
    QCOMPARE(walked.heldLines(), 0);
    qsizetype spoken = 0;
    QImage picture;
    for (int i = 0; i < words.size(); ++i) {
        // Moves to the end of the word, counting the blank before every word but the first: 5
        // after "word0", then 5 + 1 + 5 = 11. After the last word it equals the length of the
        // text, which the comparison with the jumping balloon needs.
        spoken += words[i].size() + (i > 0 ? 1 : 0);
        walked.setSpoken(spoken);
        picture = walked.grab().toImage();
        QVERIFY2(walked.heldLines() <= BalloonWindow::maxLines() + 2, qPrintable(QString::number(walked.heldLines())));
    }
    // The same picture as a balloon that jumps straight to the end, and some
    // text in it, where one with nothing spoken shows none.
    BalloonWindow jumped;
    jumped.present(text, character);
    const QImage empty = jumped.grab().toImage();
    jumped.setSpoken(text.size());
    const QImage atEnd = jumped.grab().toImage();
    QCOMPARE(atEnd, picture);
    QVERIFY(atEnd != empty);
    // Back to a short utterance: its own single line.
    walked.present(u"hi"_s, character);
    walked.setSpoken(2);
    // The picture is thrown away; drawing it is what lays out the line counted next.
    walked.grab();
    QCOMPARE(walked.heldLines(), 1);
}

void TestRuntimeParts::balloonRepaintsOnlyTheNewWords()
{
    const QString text = u"The time is 15 minutes past 2, and all is well in the house tonight, "
                         u"says the wizard with a wave of his staff, and then he says it all again."_s;
    BalloonWindow b;
    b.present(text, QRect(300, 400, 128, 128));
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    const auto onScreen = [&b] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return b.screen()->grabWindow(b.winId()).toImage();
    };
    onScreen();
    int partial = 0;
    for (qsizetype end = text.indexOf(u' '); end != text.size();) {
        end = text.indexOf(u' ', end + 1);
        if (end < 0)
            end = text.size();
        b.setSpoken(end);
        const QImage shown = onScreen();
        if (b.lastRepaint() != b.rect())
            ++partial;
        // What the words repainted shows just what a whole repaint does.
        b.update();
        QVERIFY2(onScreen() == shown, qPrintable(text.left(end)));
    }
    QVERIFY(partial > 0);
    // A new utterance starts from an empty balloon.
    b.present(u"hi there"_s, QRect(300, 400, 128, 128));
    b.setSpoken(2);
    QCOMPARE(b.lastRepaint(), b.rect());
}

void TestRuntimeParts::longSpeechWrapsAsOneLayoutWould_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("sentences") << u"The time is 15 minutes past 2, and all is well. "_s.repeated(300);
    QTest::newRow("words of every length") << [] {
        QString t;
        // As 7 and 13 have no common factor, the lengths run through all values from 1 to 13 in a
        // mixed order: 1, 8, 2, 9 and so on. Line ends thus fall at many different places in the
        // words.
        for (int i = 0; i < 3000; ++i)
            t += QString(1 + (i * 7) % 13, QChar(u'a' + i % 26)) + u' ';
        return t;
    }();
    QTest::newRow("one long word") << QString(20000, u'x');
    QTest::newRow("blanks and line breaks") << u"one  two\nthree \n\n four   "_s.repeated(800);
}

void TestRuntimeParts::longSpeechWrapsAsOneLayoutWould()
{
    // The balloon wraps a long text in pieces; the lines are those of the
    // whole text laid out at once.
    QFETCH(QString, text);
    BalloonWindow b;
    b.present(text, QRect(300, 400, 128, 128));
    // The width the text was wrapped to, got back from the window by taking off the padding on
    // both sides. With another width the two layouts would break at different places.
    const int width = b.geometryInfo().window.width() - 2 * kBalloonPadding;
    QTextLayout whole(text, b.font());
    QTextOption o(Qt::AlignLeft | Qt::AlignTop);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(o);
    QList<qsizetype> starts;
    whole.beginLayout();
    for (QTextLine l = whole.createLine(); l.isValid(); l = whole.createLine()) {
        // The width decides how much text the line takes, so it has to be set before the next line
        // is created. When no text is left, createLine returns an invalid line and the loop ends.
        l.setLineWidth(width);
        starts.append(l.textStart());
    }
    whole.endLayout();
    // Makes sure the text really is long. With a few lines the comparison below would say little
    // about wrapping in pieces.
    QVERIFY(starts.size() > 100);
    QCOMPARE(b.lineStarts(), starts);
}

void TestRuntimeParts::effects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::newRow("pop") << u"pop"_s << 50 << 200;
    QTest::newRow("chime") << u"Chime"_s << 300 << 1500;
    QTest::newRow("whoosh") << u"whoosh"_s << 200 << 1000;
    QTest::newRow("sparkle") << u"sparkle"_s << 300 << 1200;
    QTest::newRow("thud") << u"thud"_s << 100 << 500;
    // Not the name of an effect but a mark that makes the test call beepTone instead. Its length
    // is fixed, so the least and the greatest are the same 120 ms.
    QTest::newRow("beep") << u"<beep>"_s << 120 << 120;
    QTest::newRow("unknown") << u"bang"_s << 0 << 0;
}

void TestRuntimeParts::effects()
{
    QFETCH(QString, name);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    const QByteArray pcm = name == u"<beep>" ? beepTone() : synthesizeEffect(name);
    // Two bytes make a sample and there is one channel, so the bytes halved are the samples to
    // divide by the rate. Multiplying by 1000 first keeps the milliseconds from being lost in
    // whole-number division.
    const int ms = int(pcm.size() / 2 * 1000 / kSampleRate);
    QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms)));
    // An unknown name gives no sound at all, and its row has passed with 0 ms. The checks below
    // need a first and a last sample.
    if (pcm.isEmpty())
        return;
    const QList<double> s = samples(pcm);
    double peak = 0;
    for (double v : s)
        peak = std::max(peak, std::abs(v));
    // Loud enough to be heard, and short of full scale: a sample of -32768 would give a peak of
    // exactly 1.0 and fail.
    QVERIFY(peak > 0.1 && peak < 1.0);
    // Faded at both ends, so it never clicks.
    QVERIFY(std::abs(s.first()) < 0.01 && std::abs(s.last()) < 0.01);
    // Made a second time, the sound has to be the same byte for byte, so nothing random may go
    // into it unless it starts from a fixed seed.
    QCOMPARE(pcm, name == u"<beep>" ? beepTone() : synthesizeEffect(name));
}

void TestRuntimeParts::playbackWithoutDeviceFollowsElapsedTime()
{
    // The clock of the test, moved only by the additions below, so nothing has to wait. It starts
    // at 500 and not at 0, which shows that positions are counted from the moment play is called.
    // The lambda refers to it, so it must outlive the output.
    qint64 now = 500;
    SoundOutput output([&now] { return now; }, false);
    QVERIFY(!output.available());
    QVERIFY(!output.playDetached(beepTone(), 1.0));
    auto p = output.play(silence(1000), 1.0);
    QVERIFY(!p->audible());
    QCOMPARE(p->durationMs(), 1000);
    QCOMPARE(p->positionMs(), 0);
    now += 400;
    QCOMPARE(p->positionMs(), 400);
    QVERIFY(!p->finished());
    // Now 1100 ms have passed for a sound of 1000 ms; the position stops at the length of the
    // sound instead of running on.
    now += 700;
    QCOMPARE(p->positionMs(), 1000);
    QVERIFY(p->finished());
    auto q = output.play(silence(1000), 1.0);
    now += 100;
    // Stopped after 100 of its 1000 ms, the playback has to count as finished at once, without
    // waiting for the rest of the time to pass.
    q->stop();
    QVERIFY(q->finished());
}

// Creates the application object before the tests run; the windows and fonts used above cannot do
// without one.
QTEST_MAIN(TestRuntimeParts)
#include "tst_runtime_parts.moc"
