// The packer: tweening between keys, transforms and stretches composed down
// the rig, trailing slots, mirrored and reversed animations, keys carrying
// over, loops, precise errors; and the shipped characters' gestures all
// ending where they began.

#include "agent/characterfile.h"
#include "characterpack.h"
#include "agent/characterfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using horavox::agent::Animation;
using horavox::agent::CharacterData;
using horavox::agent::PartRef;

namespace {

// eyes_closed and star sit in defs, so they are not painted where they stand, yet a key can show
// them by id like the drawn elements. An id that is missing here makes the loader refuse the
// packed file, which the eyes_gone row below relies on.
const char kSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 128 128'>"
    "<defs><circle id='eyes_closed' cx='64' cy='40' r='3'/><circle id='star' cx='100' cy='20' r='4'/></defs>"
    "<rect id='body' x='44' y='50' width='40' height='50'/>"
    "<rect id='arm' x='36' y='56' width='8' height='30'/>"
    "<circle id='eyes_open' cx='64' cy='40' r='5'/>"
    "<path id='mouth_closed' d='M60,46 L68,46'/>"
    "</svg>";

// A small character: body; an arm and the eyes that follow it; the mouth;
// an effect slot that keeps still while the figure moves.
QJsonObject manifest(const QJsonObject &animations, const QJsonArray &required = {})
{
    // An empty parent hangs a slot on the root, so it moves with the figure; "-" cuts it off from
    // the root as well. An empty id leaves the slot without a picture until a key names one, so fx
    // adds no part to a resting frame.
    auto slot = [](const char *name, const char *id, const char *parent, double x, double y) {
        return QJsonObject{{u"slot"_s, QLatin1String(name)}, {u"id"_s, QLatin1String(id)},
                           {u"parent"_s, QLatin1String(parent)}, {u"pivot"_s, QJsonArray{x, y}}};
    };
    // The order of the rig matters: frames list their parts in it, the trailing test picks the
    // eyes as rig[2], and a slot appended to the five here becomes rig[5] in an expected error.
    return {
        {u"name"_s, u"Tester"_s},
        {u"description"_s, u"A test figure."_s},
        {u"size"_s, QJsonArray{128, 128}},
        {u"voice"_s, QJsonObject{{u"name"_s, u"en"_s}, {u"pitch"_s, 50}, {u"rate"_s, 175}}},
        {u"svg"_s, u"figure.svg"_s},
        {u"mouth"_s, QJsonObject{{u"closed"_s, u"mouth_closed"_s}}},
        {u"root"_s, QJsonArray{64, 100}},
        {u"rig"_s, QJsonArray{slot("body", "body", "", 64, 100), slot("arm", "arm", "body", 40, 60),
                              slot("eyes", "eyes_open", "body", 64, 40),
                              slot("mouth", "@mouth", "body", 64, 46), slot("fx", "", "-", 100, 20)}},
        {u"required"_s, required},
        {u"animations"_s, animations},
    };
}

// step is the distance in ms between samples: keys at 0 and 400 with the default 100 are sampled
// at 0, 100, 200, 300 and 400. Neighbouring samples that look the same are then joined into one
// frame.
QJsonObject animation(const QJsonArray &keys, int step = 100, bool loop = false)
{
    return {{u"keys"_s, keys}, {u"step"_s, step}, {u"loop"_s, loop}};
}

// One key at 0 that changes nothing gives the figure as the rig draws it.
const QJsonObject kRest{{u"RestPose"_s, animation({QJsonObject{{u"t"_s, 0}}})}};

// Takes its argument by value, so the caller's object stays as it was; a RestPose already in it
// would be replaced.
QJsonObject withRest(QJsonObject animations)
{
    animations.insert(u"RestPose"_s, kRest.value(u"RestPose"));
    return animations;
}

// data is empty when any step of pack() failed, and error then holds the reason given by that
// step, be it the fixture, the packer or the loader.
struct Packed
{
    QString error;
    std::optional<CharacterData> data;
};

// Takes the manifest through real files, the packer and the loader, so the tests check what a
// program reading the character would get and not the packer's inner state. The directory goes
// away on return; the result is parsed from the bytes in memory and does not need it.
Packed pack(const QJsonObject &m)
{
    QTemporaryDir dir;
    // The manifest names figure.svg without a directory and the packer is given just the
    // manifest's path, so the two must lie side by side.
    QFile svg(dir.filePath(u"figure.svg"_s)), json(dir.filePath(u"manifest.json"_s));
    if (!svg.open(QIODevice::WriteOnly) || !json.open(QIODevice::WriteOnly))
        return {u"cannot write the fixture"_s, {}};
    svg.write(kSvg);
    json.write(QJsonDocument(m).toJson());
    // Closing flushes Qt's write buffers; without it the packer could read files that are still
    // empty or cut short.
    svg.close();
    json.close();
    const auto r = horavox::characters::packCharacter(json.fileName());
    // Empty bytes are the packer's sign of failure.
    if (r.bytes.isEmpty())
        return {r.error, {}};
    // Not const, so that the data can be moved out of it below.
    auto loaded = horavox::agent::parseCharacter(r.bytes);
    return {loaded.error, std::move(loaded.data)};
}

// Looks up the id of the picture shown, not the slot's name: the eyes are "eyes_open" or
// "eyes_closed", never "eyes". Gives null when the picture is not in the frame. The pointer leads
// into f and is good only as long as f is.
const PartRef *part(const horavox::agent::Frame &f, const QString &id)
{
    for (const PartRef &p : f.parts)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Keeps the order of the frame's parts, so comparing two lists also compares which part comes
// before which.
QStringList ids(const horavox::agent::Frame &f)
{
    QStringList out;
    for (const PartRef &p : f.parts)
        out << p.id;
    return out;
}

// Compares where the parts end up, not their fields, since different pivots and offsets can
// describe the same placement. Three points not on one line fix an affine transform, so agreement
// within 0.05 at three corners of the 128 by 128 picture means agreement all over it.
bool samePlace(const PartRef &a, const PartRef &b)
{
    using horavox::agent::partTransform;
    const QTransform ta = partTransform(a), tb = partTransform(b);
    for (const QPointF p : {QPointF(0, 0), QPointF(128, 0), QPointF(0, 128)})
        if (QLineF(ta.map(p), tb.map(p)).length() > 0.05)
            return false;
    return a.id == b.id && qAbs(a.opacity - b.opacity) < 0.01;
}

} // namespace

class TestCharacterPack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tweens_data()
    {
        QTest::addColumn<QString>("ease");
        QTest::addColumn<QList<double>>("angles");
        // 90 degrees over 400 ms, sampled each 100 ms, is 22.5 a sample.
        QTest::newRow("linear") << u"linear"_s << QList<double>{0, 22.5, 45, 67.5, 90};
        // Smooth follows 3x² - 2x³: a quarter of the way in, x = 0.25 gives 0.15625, and 0.15625
        // of 90 is 14.06.
        QTest::newRow("smooth") << u"smooth"_s << QList<double>{0, 14.06, 45, 75.94, 90};
        // Step stays at 0 until the key's own time, so the four equal samples before it become one
        // frame of 400 ms and two frames are left.
        QTest::newRow("step") << u"step"_s << QList<double>{0, 90};
    }
    void tweens()
    {
        QFETCH(QString, ease);
        QFETCH(QList<double>, angles);
        const auto r = pack(manifest(withRest({{u"Wave"_s, animation({
            QJsonObject{{u"t"_s, 0}},
            QJsonObject{{u"t"_s, 400}, {u"ease"_s, ease}, {u"hold"_s, 250},
                        {u"arm"_s, QJsonObject{{u"rotate"_s, 90}}}}})}})));
        QVERIFY2(r.data, qPrintable(r.error));
        // Stored as "Wave" and asked for as "wave": names are found whatever their case.
        const Animation *a = r.data->animation(u"wave"_s);
        QVERIFY(a);
        QCOMPARE(a->frames.size(), angles.size());
        int total = 0;
        for (int i = 0; i < angles.size(); ++i) {
            const PartRef *arm = part(a->frames[i], u"arm"_s);
            QVERIFY(arm);
            // The table rounds to two places (14.06 for 14.0625), hence the tolerance.
            QVERIFY2(qAbs(arm->rotate - angles[i]) < 0.01,
                     qPrintable(u"frame %1: %2"_s.arg(i).arg(arm->rotate)));
            total += a->frames[i].durationMs;
        }
        // Joining equal samples must not lose time: 400 ms up to the last key and its hold of 250
        // make 650 for each ease.
        QCOMPARE(total, 400 + 250);
        QCOMPARE(a->frames.last().durationMs, 250);
    }

    void childrenFollowTheirParent()
    {
        // The body turns a quarter clockwise about its feet; the arm goes with it
        // and also turns on its own shoulder.
        const auto r = pack(manifest(withRest({{u"Turn"_s, animation({
            QJsonObject{{u"t"_s, 0}, {u"body"_s, QJsonObject{{u"rotate"_s, 90}}},
                        {u"arm"_s, QJsonObject{{u"rotate"_s, 10}}}}})}})));
        QVERIFY2(r.data, qPrintable(r.error));
        const auto &f = r.data->animation(u"Turn"_s)->frames.first();
        const PartRef *arm = part(f, u"arm"_s);
        QVERIFY(arm);
        // Turns add up down the rig: 90 from the body and 10 of the arm's own.
        QCOMPARE(arm->rotate, 100.0);
        // The shoulder (40, 60) lies 24 left of and 40 above the feet (64, 100);
        // a quarter turn clockwise puts it 40 right of and 24 above them.
        const QPointF shoulder = horavox::agent::partTransform(*arm).map(QPointF(40, 60));
        QVERIFY2(QLineF(shoulder, QPointF(104, 76)).length() < 0.05,
                 qPrintable(u"%1,%2"_s.arg(shoulder.x()).arg(shoulder.y())));
        // The mouth has no turn of its own, so it must lie where a plain quarter turn about the
        // body's pivot puts it, not one about its own pivot at (64, 46).
        QVERIFY(samePlace(*part(f, u"@mouth"_s),
                          PartRef{.id = u"@mouth"_s, .rotate = 90, .cx = 64, .cy = 100}));
    }

    void effectsKeepStillWhileTheFigureMoves()
    {
        const auto r = pack(manifest(withRest({{u"Shrink"_s, animation({
            QJsonObject{{u"t"_s, 0}, {u"root"_s, QJsonObject{{u"scale"_s, 0.5}, {u"opacity"_s, 0.5}}},
                        {u"fx"_s, u"star"_s}}})}})));
        QVERIFY2(r.data, qPrintable(r.error));
        const auto &f = r.data->animation(u"Shrink"_s)->frames.first();
        // A PartRef with nothing but an id is the picture untouched: neither the root's scale nor
        // its opacity may reach the star.
        QVERIFY(samePlace(*part(f, u"star"_s), PartRef{u"star"_s}));
        // The body does take both from the root, shrinking about the root's pivot (64, 100) so
        // that the feet stay on the ground.
        QVERIFY(samePlace(*part(f, u"body"_s), PartRef{.id = u"body"_s, .cx = 64, .cy = 100, .scale = 0.5, .opacity = 0.5}));
    }

    void stretchesComposeDownTheRig()
    {
        // The body squashes about its feet while the arm turns on its shoulder:
        // the arm's entry must put it exactly where the two together do.
        const auto r = pack(manifest(withRest({{u"Squash"_s, animation({
            QJsonObject{{u"t"_s, 0}, {u"body"_s, QJsonObject{{u"sx"_s, 1.2}, {u"sy"_s, 0.8}}},
                        {u"arm"_s, QJsonObject{{u"rotate"_s, 30}}}}})}})));
        QVERIFY2(r.data, qPrintable(r.error));
        const auto &f = r.data->animation(u"Squash"_s)->frames.first();
        QTransform body;
        body.translate(64, 100).scale(1.2, 0.8).translate(-64, -100);
        QTransform arm;
        arm.translate(40, 60).rotate(30).translate(-40, -60);
        const QTransform want = arm * body, got = horavox::agent::partTransform(*part(f, u"arm"_s));
        for (const QPointF p : {QPointF(0, 0), QPointF(128, 0), QPointF(0, 128), QPointF(40, 60)})
            QVERIFY2(QLineF(want.map(p), got.map(p)).length() < 0.05,
                     qPrintable(u"%1,%2"_s.arg(got.map(p).x()).arg(got.map(p).y())));
        const PartRef *b = part(f, u"body"_s);
        QCOMPARE(b->sx, 1.2f);
        QCOMPARE(b->sy, 0.8f);
    }

    void trailingSlotsSwingABeatLate()
    {
        // The eyes trail the body's turn by 100 ms: halfway through the turn
        // they have not yet moved, and they arrive 100 ms after the body.
        QJsonObject m = manifest(withRest({{u"Lean"_s, animation({
            QJsonObject{{u"t"_s, 0}},
            QJsonObject{{u"t"_s, 200}, {u"ease"_s, u"linear"_s}, {u"body"_s, QJsonObject{{u"rotate"_s, 40}}}}},
            50)}}));
        // The Json values are copies: the changed slot has to be put back into the array, and the
        // array into the manifest.
        QJsonArray rig = m.value(u"rig"_s).toArray();
        QJsonObject eyes = rig[2].toObject();
        eyes.insert(u"lag"_s, 100);
        rig[2] = eyes;
        m.insert(u"rig"_s, rig);
        const auto r = pack(m);
        QVERIFY2(r.data, qPrintable(r.error));
        const auto &frames = r.data->animation(u"Lean"_s)->frames;
        // Turn of a picture ms after the start, found by adding up durations. A frame covers its
        // first ms but not its end, so a time on the border belongs to the next frame, and a time
        // past the end gets the last frame.
        auto turnAt = [&](int ms, const QString &id) {
            int t = 0;
            for (const auto &f : frames) {
                if (t + f.durationMs > ms)
                    return part(f, id)->rotate;
                t += f.durationMs;
            }
            return part(frames.last(), id)->rotate;
        };
        // Halfway through a linear turn to 40 the body is at 20.
        QCOMPARE(turnAt(100, u"body"_s), 20.0);
        QCOMPARE(turnAt(100, u"eyes_open"_s), 0.0);
        QCOMPARE(turnAt(200, u"body"_s), 40.0);
        // Only a bound: when the body has reached 40 the eyes must still be clearly behind.
        QVERIFY(turnAt(200, u"eyes_open"_s) < 30);
        QCOMPARE(turnAt(300, u"eyes_open"_s), 40.0);
        int total = 0;
        for (const auto &f : frames)
            total += f.durationMs;
        // The last key is at 200 ms, but the animation has to go on until the eyes arrive at 300,
        // and it stays there for another 100.
        QCOMPARE(total, 200 + 100 + 100);
    }

    void animationsMadeFromOthers()
    {
        // Turning right is turning left in a mirror; coming back is going, reversed.
        QJsonObject m = manifest(withRest({
            {u"TurnLeft"_s, animation({QJsonObject{{u"t"_s, 0}},
                                       QJsonObject{{u"t"_s, 200}, {u"eyes"_s, u"eyes_closed"_s},
                                                   {u"root"_s, QJsonObject{{u"dx"_s, -6}}},
                                                   {u"arm"_s, QJsonObject{{u"rotate"_s, 30}}}}})},
            {u"TurnRight"_s, QJsonObject{{u"from"_s, u"TurnLeft"_s}, {u"mirror"_s, true}}},
            {u"TurnLeftEnd"_s, QJsonObject{{u"from"_s, u"turnleft"_s}, {u"reverse"_s, true}}},
            // Walking starts from where the turn ends, and mirrors with it.
            {u"MoveLeft"_s, QJsonObject{{u"pose"_s, u"TurnLeft"_s},
                                        {u"keys"_s, QJsonArray{QJsonObject{{u"t"_s, 0}, {u"arm"_s, QJsonObject{{u"rotate"_s, 10}}}}}}}},
            {u"MoveRight"_s, QJsonObject{{u"from"_s, u"MoveLeft"_s}, {u"mirror"_s, true}}},
        }));
        // A mirrored animation swaps the pictures of a pair, here open and closed eyes, so that
        // the swap shows in the ids.
        m.insert(u"mirror_pairs"_s, QJsonArray{QJsonArray{u"eyes_open"_s, u"eyes_closed"_s}});
        const auto r = pack(m);
        QVERIFY2(r.data, qPrintable(r.error));
        const auto &left = r.data->animation(u"TurnLeft"_s)->frames;
        const auto &right = r.data->animation(u"TurnRight"_s)->frames;
        const auto &back = r.data->animation(u"TurnLeftEnd"_s)->frames;
        QCOMPARE(right.size(), left.size());
        // Mirroring turns round the sign of angles and of sideways shifts. The root itself is no
        // part of a frame, so its dx is read from the body, which hangs on it.
        QCOMPARE(part(left.last(), u"arm"_s)->rotate, 30.0);
        QCOMPARE(part(right.last(), u"arm"_s)->rotate, -30.0);
        QCOMPARE(part(left.last(), u"body"_s)->dx, -6.0);
        QCOMPARE(part(right.last(), u"body"_s)->dx, 6.0);
        QVERIFY(part(left.last(), u"eyes_closed"_s) && part(right.last(), u"eyes_open"_s));
        QCOMPARE(back.size(), left.size());
        // Reversed, the first frame of one is the last of the other. Here the pictures are
        // compared; the place of the arm is checked after the loop.
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(ids(back[back.size() - 1 - i]), ids(left[i]));
        QVERIFY(samePlace(*part(back.first(), u"arm"_s), *part(left.last(), u"arm"_s)));
        const auto &walkLeft = r.data->animation(u"MoveLeft"_s)->frames.first();
        const auto &walkRight = r.data->animation(u"MoveRight"_s)->frames.first();
        // The key adds to the borrowed pose and does not replace it: 30 from the end of the turn
        // and 10 of its own. What the key leaves out, the shift and the closed eyes, stays as the
        // turn left it.
        QCOMPARE(part(walkLeft, u"arm"_s)->rotate, 40.0);
        QCOMPARE(part(walkLeft, u"body"_s)->dx, -6.0);
        QVERIFY(part(walkLeft, u"eyes_closed"_s));
        // MoveRight has to mirror the sum, pose included: mirroring the key alone would give 20
        // here.
        QCOMPARE(part(walkRight, u"arm"_s)->rotate, -40.0);
        QCOMPARE(part(walkRight, u"body"_s)->dx, 6.0);
    }

    void keysCarryOverUntilReset()
    {
        // Eyes shut at 100 ms stay shut through the empty key at 200 ms; the
        // reset at 400 ms opens them. Still stretches become one frame.
        const auto r = pack(manifest(withRest({{u"Blink"_s, animation({
            QJsonObject{{u"t"_s, 0}}, QJsonObject{{u"t"_s, 100}, {u"eyes"_s, u"eyes_closed"_s}},
            QJsonObject{{u"t"_s, 200}}, QJsonObject{{u"t"_s, 400}, {u"reset"_s, true}}})}})));
        QVERIFY2(r.data, qPrintable(r.error));
        const auto &frames = r.data->animation(u"Blink"_s)->frames;
        // The frames start at 0, 100 and 400 ms; the samples at 200 and 300 look like the one at
        // 100 and are joined to it.
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].durationMs, 100);
        QCOMPARE(frames[1].durationMs, 300);
        // The eyes keep their place in the rig's order whichever picture they show, and fx is left
        // out because it has none.
        QCOMPARE(ids(frames[1]), (QStringList{u"body"_s, u"arm"_s, u"eyes_closed"_s, u"@mouth"_s}));
        QCOMPARE(ids(frames[2]), (QStringList{u"body"_s, u"arm"_s, u"eyes_open"_s, u"@mouth"_s}));
    }

    void loopsLeaveOutTheClosingKey()
    {
        // The last key of a loop is where it starts again, so it gets no frame.
        const auto r = pack(manifest(withRest({{u"Move"_s, animation({
            QJsonObject{{u"t"_s, 0}}, QJsonObject{{u"t"_s, 200}, {u"arm"_s, QJsonObject{{u"rotate"_s, 20}}}},
            QJsonObject{{u"t"_s, 400}, {u"reset"_s, true}}}, 100, true)}})));
        QVERIFY2(r.data, qPrintable(r.error));
        const Animation *a = r.data->animation(u"Move"_s);
        QVERIFY(a->loop);
        // Samples at 0, 100, 200 and 300. One more at 400 would show the starting pose twice in a
        // row each time round.
        QCOMPARE(a->frames.size(), 4);
        QCOMPARE(horavox::agent::Frame(a->frames.first()).parts.size(), 4);
        int total = 0;
        for (const auto &f : a->frames)
            total += f.durationMs;
        // The closing key still counts for the length: the last frame runs up to it.
        QCOMPARE(total, 400);
        // The third sample falls on the key at 200 ms, where the arm is turned furthest.
        QCOMPARE(part(a->frames[2], u"arm"_s)->rotate, 20.0);
    }

    // Each row breaks a sound manifest in one spot, so the message can only come from that spot,
    // and the text expected names the path to it.
    void brokenSourcesSayWhy_data()
    {
        QTest::addColumn<QJsonObject>("source");
        QTest::addColumn<QString>("error");
        const QJsonObject t0{{u"t"_s, 0}};
        QTest::newRow("unknown slot")
            << manifest(withRest({{u"A"_s, animation({QJsonObject{{u"t"_s, 0}, {u"leg"_s, u"x"_s}}})}}))
            << u"animations.A.keys[0]: no slot \"leg\""_s;
        QTest::newRow("times out of order")
            << manifest(withRest({{u"A"_s, animation({QJsonObject{{u"t"_s, 300}}, QJsonObject{{u"t"_s, 200}}})}}))
            << u"animations.A.keys[1].t: must be above the previous key's"_s;
        QTest::newRow("bad ease")
            << manifest(withRest({{u"A"_s, animation({t0, QJsonObject{{u"t"_s, 90}, {u"ease"_s, u"bouncy"_s}}})}}))
            << u"animations.A.keys[1].ease: not smooth, linear or step"_s;
        QTest::newRow("not a number")
            << manifest(withRest({{u"A"_s, animation({QJsonObject{{u"t"_s, 0}, {u"arm"_s, QJsonObject{{u"rotate"_s, u"lots"_s}}}}})}}))
            << u"animations.A.keys[0].arm.rotate: not a number"_s;
        QTest::newRow("required animation missing")
            << manifest(kRest, QJsonArray{u"Greet"_s}) << u"animations: \"Greet\" is required"_s;
        // Opacity passes down from the root to the whole figure, and fx, which would escape it,
        // has no picture.
        QTest::newRow("nothing shown")
            << manifest(withRest({{u"A"_s, animation({QJsonObject{{u"t"_s, 0}, {u"root"_s, QJsonObject{{u"opacity"_s, 0}}}}})}}))
            << u"animations.A: a frame shows nothing"_s;
        // The packer lets this id through; it is found when the finished file is read back, so the
        // loader's message comes after the packer's own words.
        QTest::newRow("refused by the loader")
            << manifest(withRest({{u"A"_s, animation({QJsonObject{{u"t"_s, 0}, {u"eyes"_s, u"eyes_gone"_s}}})}}))
            << u"the packed file is refused: svg: no element with id \"eyes_gone\""_s;
        // A parent must come earlier in the rig, and no slot is called head.
        QJsonObject orphan = manifest(kRest);
        QJsonArray rig = orphan.value(u"rig").toArray();
        rig.append(QJsonObject{{u"slot"_s, u"hat"_s}, {u"parent"_s, u"head"_s}});
        orphan.insert(u"rig"_s, rig);
        QTest::newRow("parent not above") << orphan << u"rig[5]: parent \"head\" is not an earlier slot"_s;
    }
    void brokenSourcesSayWhy()
    {
        QFETCH(QJsonObject, source);
        QFETCH(QString, error);
        const auto r = pack(source);
        QVERIFY(!r.data);
        // Compares just the beginning, so a message may go on with more detail.
        QVERIFY2(r.error.startsWith(error), qPrintable(r.error));
    }

    void shippedGesturesEndAtRest_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *name : {"Merlin", "Genie", "Peedy", "Robby"})
            QTest::newRow(name) << QString::fromLatin1(name) + u".acs"_s;
    }
    void shippedGesturesEndAtRest()
    {
        // Every one-shot animation lasts long enough to be seen but not so long
        // that it drags, and all but Hide hand back to the still picture.
        QFETCH(QString, file);
        // Reads the finished files, not their sources, so they must have been built and lie in one
        // of the search directories.
        const QString path = horavox::agent::findCharacterFile(file, horavox::agent::characterSearchDirs());
        QVERIFY2(!path.isEmpty(), qPrintable(file));
        const auto loaded = horavox::agent::loadCharacterFile(path);
        QVERIFY2(loaded.data, qPrintable(loaded.error));
        const auto &rest = loaded.data->animation(u"RestPose"_s)->frames.first();
        for (const Animation &a : loaded.data->animations) {
            // A loop has no end that could be compared with the still picture.
            if (a.loop)
                continue;
            int total = 0;
            for (const auto &f : a.frames)
                total += f.durationMs;
            // Turns are quick and a long idle may take its time.
            const bool turn = a.name.startsWith(u"Turn"), idle = a.name.startsWith(u"Idle");
            const int shortest = turn ? 100 : 500, longest = turn ? 600 : idle ? 8000 : 3000;
            QVERIFY2(total >= shortest && total <= longest, qPrintable(u"%1: %2 ms"_s.arg(a.name).arg(total)));
            // A turn at the start of a move ends facing away, not at rest.
            if (a.name == u"Hide" || (turn && !a.name.endsWith(u"End")))
                continue;
            const auto &last = a.frames.last();
            // Checked first because the loop below walks both lists with one index. Parts are
            // compared by position, so their order must match as well.
            QVERIFY2(last.parts.size() == rest.parts.size(), qPrintable(a.name));
            for (int i = 0; i < rest.parts.size(); ++i)
                QVERIFY2(samePlace(last.parts[i], rest.parts[i]), qPrintable(a.name + u' ' + rest.parts[i].id));
        }
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The class is declared in this
// source file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestCharacterPack)
#include "tst_characterpack.moc"
