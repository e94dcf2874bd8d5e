// Acting around requests: a move turns to face its way, eases along and turns
// back; idle routines deepen with the quiet, down to a doze that lasts until
// the next request. And the shipped characters: each moves every way, acts
// every animation the program plays, and in a way of its own. Time is a
// hand-moved clock; no sound device is used.
#include "agent/acting.h"
#include "core/phrases.h"
#include "agent/characterwindow.h"
#include "agent/framerenderer.h"
#include "agent/runtime.h"
#include "agent/runtimecharacter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace horavox::agent;
using namespace Qt::StringLiterals;

namespace {

QJsonObject anim(const QJsonArray &frames, bool loop = false)
{
    QJsonObject a{{u"frames"_s, frames}};
    if (loop)
        a.insert(u"loop"_s, true);
    return a;
}

// The body nudged by (dx, dy) for ms: frames that tell the animations apart.
QJsonObject nudge(int ms, double dx, double dy)
{
    return {{u"ms"_s, ms},
            {u"parts"_s, QJsonArray{QJsonObject{{u"id"_s, u"body"_s}, {u"dx"_s, dx}, {u"dy"_s, dy}}, u"@mouth"_s}}};
}

// The runtime's test character with moves each way, turns, and idle routines
// of all three levels.
QByteArray actor()
{
    QFile f(QStringLiteral(HORAVOX_RUNTIME_FIXTURES "/Tester.acs"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    QJsonObject a = doc.value(u"animations"_s).toObject();
    int n = 1;
    for (const QString &way : {u"Left"_s, u"Right"_s, u"Up"_s, u"Down"_s}) {
        a.insert(u"Move"_s + way, anim({nudge(100, n, 0), nudge(100, n, 1)}, true));
        a.insert(u"Turn"_s + way, anim({nudge(50, 0, n), nudge(50, 0, n + 0.5), nudge(50, 0, n + 1),
                                         nudge(50, 0, n + 1.5)}));
        a.insert(u"Turn"_s + way + u"End"_s, anim({nudge(100, -n, 0), nudge(100, -n, 0.5)}));
        ++n;
    }
    a.insert(u"Idle2Stretch"_s, anim({nudge(300, 0, -3), nudge(300, 0, -4)}));
    a.insert(u"Idle3Doze"_s, anim({nudge(600, 0, 2), nudge(600, 0, 3)}, true));
    doc.insert(u"animations"_s, a);
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

struct Stage
{
    Stage()
        : runtime([this] {
              Runtime::Options o;
              o.elapsedMs = [this] { return now; };
              o.searchDirs = {dir.path()};
              o.soundOutput = false;
              return o;
          }()),
          control(runtime.createControl(u"Agent1"_s))
    {
        QFile f(dir.filePath(u"Actor.acs"_s));
        if (f.open(QIODevice::WriteOnly))
            f.write(actor());
    }

    std::shared_ptr<RuntimeCharacter> load()
    {
        const Status s = control->Characters().Load(u"Actor"_s, u"Actor.acs"_s);
        if (!s)
            qWarning("%s", qPrintable(s.error()));
        return s ? std::dynamic_pointer_cast<RuntimeCharacter>(control->Characters().Item(u"Actor"_s)) : nullptr;
    }

    // Moves the clock in steps, noting each animation as it first shows (and
    // in starts, when each began).
    QStringList run(RuntimeCharacter &c, qint64 ms, qint64 step = 10,
                    QList<std::pair<qint64, QString>> *starts = nullptr)
    {
        QStringList seen;
        QString last;
        for (qint64 t = 0; t < ms; t += step) {
            now += step;
            c.advance();
            const QString a = c.animationName();
            if (!a.isEmpty() && a != last && starts)
                starts->append({now, a});
            last = a;
            if (!a.isEmpty() && (seen.isEmpty() || seen.last() != a))
                seen << a;
        }
        return seen;
    }

    QTemporaryDir dir;
    qint64 now = 1000;
    Runtime runtime;
    std::unique_ptr<Control> control;
};

} // namespace

class TestActing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void travelEasesInAndOut();
    void movesTurnToFaceTheirWay_data();
    void movesTurnToFaceTheirWay();
    void idleRoutinesDeepenWithTheQuiet();
    void dozingCharacterWakesOnlyForItsBreath();
    void framesAreLetGoAfterAQuietSpell();
    void shippedCharactersActInTheirOwnWay();
};

void TestActing::travelEasesInAndOut()
{
    // Ends and middle are fixed; the start and the end go slower than a
    // steady pace, the middle faster; an instant move is there at once.
    QCOMPARE(easedTravel(0, 1000, 200, 200), 0.0);
    QCOMPARE(easedTravel(500, 1000, 200, 200), 0.5);
    QCOMPARE(easedTravel(1000, 1000, 200, 200), 1.0);
    QVERIFY(easedTravel(100, 1000, 200, 200) < 0.1);
    QVERIFY(easedTravel(900, 1000, 200, 200) > 0.9);
    QVERIFY(easedTravel(600, 1000, 200, 200) - easedTravel(400, 1000, 200, 200) > 0.2);
    QCOMPARE(easedTravel(250, 1000, 0, 0), 0.25);
    QCOMPARE(easedTravel(5, 0, 0, 0), 1.0);
    double last = 0;
    for (int t = 0; t <= 1000; t += 10) {
        const double f = easedTravel(t, 1000, 300, 120);
        QVERIFY2(f >= last && f <= 1.0, qPrintable(QString::number(t)));
        last = f;
    }
    QCOMPARE(last, 1.0);
}

void TestActing::movesTurnToFaceTheirWay_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QString>("way");
    QTest::newRow("left") << QPoint(100, 420) << u"Left"_s;
    QTest::newRow("right") << QPoint(700, 380) << u"Right"_s;
    QTest::newRow("up") << QPoint(380, 100) << u"Up"_s;
    QTest::newRow("down") << QPoint(420, 700) << u"Down"_s;
    QTest::newRow("diagonal goes sideways") << QPoint(100, 100) << u"Left"_s;
}

void TestActing::movesTurnToFaceTheirWay()
{
    QFETCH(QPoint, to);
    QFETCH(QString, way);
    Stage stage;
    auto c = stage.load();
    QVERIFY(c);
    c->MoveTo(400, 400, 0);
    c->Show();
    stage.run(*c, 500);
    c->MoveTo(to.x(), to.y(), 1000);
    // The turns take their own length (200 ms each) out of the move's second.
    QCOMPARE(stage.run(*c, 1010),
             (QStringList{u"Turn"_s + way, u"Move"_s + way, u"Turn"_s + way + u"End"_s}));
    QCOMPARE(c->position(), to);
    QVERIFY(!c->busy());

    // A move too short for whole turns squeezes them, keeping its time.
    c->MoveTo(400, 400, 200);
    const QStringList quick = stage.run(*c, 220);
    QVERIFY(!c->busy());
    QCOMPARE(c->position(), QPoint(400, 400));
    QVERIFY2(quick.size() == 3 && quick.first().startsWith(u"Turn"), qPrintable(quick.join(u' ')));

    // Squeezed, a turn skips pictures rather than changing them faster: four
    // pictures of a 200 ms turn in the first 150 ms of a 600 ms move are three.
    c->MoveTo(to.x(), to.y(), 600);
    QSet<qint64> pictures;
    for (int t = 0; t < 150; t += 10) {
        stage.now += 10;
        c->advance();
        if (c->animationName().startsWith(u"Turn"))
            pictures.insert(c->window()->picture().cacheKey());
        // Nor does it wake again at once to find the same picture.
        QVERIFY2(c->nextWakeMs() > 0, qPrintable(QString::number(t)));
    }
    QVERIFY2(!pictures.isEmpty() && pictures.size() <= 3, qPrintable(QString::number(pictures.size())));
}

void TestActing::idleRoutinesDeepenWithTheQuiet()
{
    Stage stage;
    auto c = stage.load();
    QVERIFY(c);
    c->Show();
    stage.run(*c, 500);
    // The first minute: short routines only.
    QStringList seen = stage.run(*c, 59000, 100);
    QVERIFY2(!seen.isEmpty() && QSet<QString>(seen.begin(), seen.end()) == QSet<QString>{u"IdleBlink"_s}, qPrintable(seen.join(u' ')));
    // Then the longer ones, and no doze before ten minutes.
    QList<std::pair<qint64, QString>> starts;
    seen = stage.run(*c, 520000, 100, &starts);
    QVERIFY2(seen.contains(u"Idle2Stretch"_s) && !seen.contains(u"Idle3Doze"_s), qPrintable(seen.join(u' ')));
    // Each of them is seconds of new pictures: they come about once a minute.
    QList<qint64> longer;
    for (const auto &[at, name] : std::as_const(starts))
        if (name == u"Idle2Stretch")
            longer << at;
    QVERIFY2(longer.size() >= 5, qPrintable(QString::number(longer.size())));
    const qint64 stretchMs = animationDurationMs(*c->data().animation(u"Idle2Stretch"_s));
    for (qsizetype i = 1; i < longer.size(); ++i) {
        const qint64 gap = longer[i] - longer[i - 1];
        QVERIFY2(gap >= stretchMs + kLongerIdlePauseMinMs && gap <= stretchMs + kLongerIdlePauseMaxMs + 200,
                 qPrintable(QString::number(gap)));
    }
    // Dozing comes on time and lasts.
    seen = stage.run(*c, 30000, 100);
    QCOMPARE(seen.last(), u"Idle3Doze"_s);
    stage.run(*c, 120000, 500);
    QCOMPARE(c->animationName(), u"Idle3Doze"_s);
    QVERIFY(!c->busy());
    // The next request wakes the character at once, and the quiet begins again.
    c->Play(u"Wave"_s);
    c->advance();
    QCOMPARE(c->animationName(), u"Wave"_s);
    seen = stage.run(*c, 30000, 100);
    QCOMPARE(seen.first(), u"Wave"_s);
    QVERIFY2(QSet<QString>(seen.begin() + 1, seen.end()) == QSet<QString>{u"IdleBlink"_s}, qPrintable(seen.join(u' ')));
}

void TestActing::dozingCharacterWakesOnlyForItsBreath()
{
    // Left alone, a shipped character dozes off and dozes all day: its only
    // wake-ups are its own timer's, each for a new picture of its breath.
    Stage stage;
    const QString merlin = findCharacterFile(u"Merlin.acs"_s, {QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR)});
    QVERIFY(!merlin.isEmpty() && QFile::copy(merlin, stage.dir.filePath(u"Merlin.acs"_s)));
    QVERIFY(stage.control->Characters().Load(u"Merlin"_s, u"Merlin.acs"_s));
    auto c = std::dynamic_pointer_cast<RuntimeCharacter>(stage.control->Characters().Item(u"Merlin"_s));
    QVERIFY(c);
    c->Show();
    // Ten minutes of short and longer routines, each picture drawn once:
    // kept packed until the doze begins, and then let go.
    qsizetype routineFrames = 0;
    const IdleRoutines idle(c->data());
    for (int level = 1; level <= 2; ++level)
        for (const Animation *a : idle.level(level))
            routineFrames += a->frames.size();
    QVERIFY(routineFrames > 0);
    for (int i = 0; i < 50 && (c->hasRequests() || !c->animationName().isEmpty()); ++i) {
        stage.now += std::max(1, c->nextWakeMs());
        c->advance();
    }
    const qint64 drawnAtRest = c->frames().drawn();
    qsizetype routines = 0;
    qsizetype mostPacked = 0;
    QString playing;
    for (int i = 0; i < 20000 && c->animationName() != u"Idle3Doze"_s; ++i) {
        QVERIFY(c->nextWakeMs() >= 0);
        stage.now += std::max(1, c->nextWakeMs());
        c->advance();
        if (c->animationName() != playing && c->animationName().startsWith(u"Idle"_s))
            ++routines;
        playing = c->animationName();
        mostPacked = std::max(mostPacked, c->frames().packedBytes());
    }
    QCOMPARE(c->animationName(), u"Idle3Doze"_s);
    QVERIFY2(routines >= 8, qPrintable(QString::number(routines)));
    QVERIFY2(c->frames().drawn() - drawnAtRest <= routineFrames + qsizetype(c->data().animation(u"Idle3Doze"_s)->frames.size()),
             qPrintable(QString::number(c->frames().drawn() - drawnAtRest)));
    QVERIFY(mostPacked > 0 && mostPacked <= 1024 * 1024);
    QCOMPARE(c->frames().packedBytes(), 0);
    QVERIFY(stage.now >= 1000 + kDozeAfterMs);
    const qint64 from = stage.now;
    const int pictures = c->pictures();
    int wakes = 0;
    while (stage.now - from < 60000) {
        const int ms = c->nextWakeMs();
        QVERIFY2(ms >= 1500, qPrintable(QString::number(ms)));
        stage.now += ms;
        c->advance();
        ++wakes;
    }
    QCOMPARE(c->animationName(), u"Idle3Doze"_s);
    QCOMPARE(c->pictures() - pictures, wakes);
    QVERIFY2(wakes >= 15 && wakes <= 40, qPrintable(QString::number(wakes)));
}

void TestActing::framesAreLetGoAfterAQuietSpell()
{
    Stage stage;
    auto c = stage.load();
    QVERIFY(c);
    const CharacterData &d = c->data();
    const auto cached = [&](const QString &animation) {
        qsizetype n = 0;
        for (const Frame &f : d.animation(animation)->frames)
            n += c->frames().cachedPicturesOf(f);
        return n;
    };
    c->Show();
    c->Play(u"Wave"_s);
    stage.run(*c, 2000);
    QVERIFY(!c->busy() && !c->hasRequests());
    QVERIFY(cached(u"Wave"_s) > 0);
    QVERIFY(cached(u"Show"_s) > 0);

    // A long move holds the pictures, however long it takes: a request is no rest.
    const QPoint from = c->position();
    c->MoveTo(from.x() - 300, from.y(), 45000);
    stage.run(*c, 44000, 100);
    QCOMPARE(c->animationName(), u"MoveLeft"_s);
    QVERIFY(cached(u"Wave"_s) > 0);
    stage.run(*c, 2000);
    QVERIFY(!c->hasRequests());
    // Nor are the first 30 s of rest, idle routines and all.
    stage.run(*c, 29000, 100);
    QVERIFY(cached(u"Wave"_s) > 0 && cached(u"MoveLeft"_s) > 0);
    // After them only rest stays drawn.
    stage.run(*c, 6000, 100);
    QCOMPARE(cached(u"Wave"_s), 0);
    QCOMPARE(cached(u"Show"_s), 0);
    QCOMPARE(cached(u"MoveLeft"_s), 0);
    QCOMPARE(cached(u"TurnLeft"_s), 0);
    QCOMPARE(c->frames().cachedPicturesOf(d.animation(u"RestPose"_s)->frames[0]), 1);
    // An idle routine is drawn once and kept packed, not whole, through the
    // trims (that it is not drawn again is shown with Merlin's routines).
    const auto packed = [&](const QString &animation) {
        qsizetype n = 0;
        for (const Frame &f : d.animation(animation)->frames)
            n += c->frames().packedPicturesOf(f);
        return n;
    };
    const auto routineNow = [&] {
        const QString a = c->animationName();
        return a.startsWith(u"Idle"_s) ? a : QString();
    };
    for (int i = 0; i < 400 && routineNow().isEmpty(); ++i)
        stage.run(*c, 100, 100);
    const QString routine = routineNow();
    QVERIFY(!routine.isEmpty());
    for (int i = 0; i < 400 && c->animationName() == routine; ++i)
        stage.run(*c, 100, 100);
    QVERIFY(c->animationName() != routine);
    stage.run(*c, 200, 100);
    QVERIFY(packed(routine) > 0);
    QCOMPARE(cached(routine), 0);
    QCOMPARE(c->frames().cachedPicturesOf(d.animation(u"RestPose"_s)->frames[0]), 1);
    // The next request draws its frames again.
    c->Play(u"Wave"_s);
    stage.run(*c, 2000);
    QCOMPARE(cached(u"Wave"_s), d.animation(u"Wave"_s)->frames.size());

    // A hidden character keeps nothing drawn.
    c->Hide();
    stage.run(*c, 2000);
    QVERIFY(!c->shown());
    QCOMPARE(c->frames().cachedPictures(), 0);
    QCOMPARE(c->frames().packedBytes(), 0);
    QVERIFY(!c->timerActive());
}

namespace {

// A routine as acted, sampled every 40 ms: the turn and stretch of the parts
// every character has (body, arms, head) and which eyes, brows and mouth show.
// Where the parts sit follows each drawing, and what trails (hats, tails)
// follows each rig, so both are left out: two characters playing the same
// keys spell the same.
QStringList routine(const Animation &a)
{
    QStringList samples;
    auto r = [](double v) { return QString::number(v, 'f', 1); };
    for (qint64 t = 0; t < animationDurationMs(a); t += 40) {
        QString s;
        for (const PartRef &p : a.frames[framePosition(a, t, false).index].parts) {
            const bool limb = p.id == u"body" || p.id == u"arm_l" || p.id == u"arm_r" || p.id == u"head";
            if (limb)
                s += p.id + u' ' + r(p.rotate) + u' ' + r(p.scale * p.sx) + u' ' + r(p.scale * p.sy) + u';';
            else if (p.id.startsWith(u"eyes_") || p.id.startsWith(u"brows") || p.id.startsWith(u"mouth_"))
                s += p.id + u';';
        }
        samples << s;
    }
    return samples;
}

// How long each picture of a looping animation shows, in turn, frames of the
// same picture taken together (round the loop too).
QList<qint64> heldPictures(const Animation &a)
{
    QList<qint64> held;
    for (qsizetype i = 0; i < a.frames.size(); ++i) {
        if (i > 0 && FrameRenderer::samePicture(a.frames[i - 1], a.frames[i]))
            held.last() += a.frames[i].durationMs;
        else
            held << a.frames[i].durationMs;
    }
    if (held.size() > 1 && FrameRenderer::samePicture(a.frames.last(), a.frames.first()))
        held.front() += held.takeLast();
    return held;
}

// The same, as far as the shorter one goes.
bool sameRoutine(const QStringList &a, const QStringList &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    return n > 0 && std::equal(a.begin(), a.begin() + n, b.begin());
}

} // namespace

void TestActing::shippedCharactersActInTheirOwnWay()
{
    // What the program plays: the gesture after each utterance, the arrival
    // at the clock, and what the runtime plays around requests.
    QStringList played;
    for (int g = 1; g <= 9; ++g)
        played << horavox::core::gestureFor(g);
    played << u"pleased"_s << u"Searching"_s << u"RestPose"_s << u"Show"_s << u"Hide"_s << u"Speak"_s;
    const QStringList ways{u"Left"_s, u"Right"_s, u"Up"_s, u"Down"_s};

    QList<std::pair<QString, QStringList>> seen;   // character and gesture, routine
    for (const char *name : {"Merlin", "Genie", "Peedy", "Robby"}) {
        const QString who = QString::fromLatin1(name);
        const QString path = findCharacterFile(who + u".acs"_s, {QStringLiteral(HORAVOX_BUILT_CHARACTERS_DIR)});
        QVERIFY2(!path.isEmpty(), name);
        const LoadResult loaded = loadCharacterFile(path);
        QVERIFY2(loaded.data, qPrintable(loaded.error));
        const CharacterData &c = *loaded.data;
        for (const QString &a : std::as_const(played))
            QVERIFY2(c.animation(a), qPrintable(who + u" cannot play "_s + a));
        for (const QString &way : ways) {
            const Animation *move = c.animation(u"Move"_s + way);
            const Animation *turn = c.animation(u"Turn"_s + way);
            const Animation *back = c.animation(u"Turn"_s + way + u"End"_s);
            QVERIFY2(move && move->loop, qPrintable(who + u" moves "_s + way));
            QVERIFY2(turn && back && !turn->loop && !back->loop, qPrintable(who + u" turns "_s + way));
            // The turns are short beside any move, and the move takes them up.
            QVERIFY(animationDurationMs(*turn) <= 400 && animationDurationMs(*back) <= 400);
            const MovePlan plan = planMove(c, Heading(ways.indexOf(way)), 1000);
            QVERIFY(plan.travel == move && plan.turnStart == turn && plan.turnEnd == back);
        }
        QVERIFY2(routine(*c.animation(u"MoveLeft"_s)) != routine(*c.animation(u"MoveRight"_s)), name);
        // Two to four idle routines, short and longer, and a doze.
        const IdleRoutines idle(c);
        QVERIFY2(idle.hasDoze() && idle.levelFor(0) == 1 && idle.levelFor(kLongerIdleAfterMs) == 2, name);
        // The doze is what shows all day once nobody asks for anything: a
        // slow breath of held poses, each new picture seconds apart.
        const Animation *doze = idle.routines(kDozeAfterMs).front();
        const QList<qint64> breath = heldPictures(*doze);
        QVERIFY2(doze->loop && breath.size() >= 2, name);
        for (const qint64 ms : breath)
            QVERIFY2(ms >= 1500, qPrintable(who + u" holds a doze picture "_s + QString::number(ms) + u" ms"_s));
        for (const QString &g : played.mid(0, 9) + QStringList{u"Searching"_s}) {
            const QStringList acted = routine(*c.animation(g));
            for (const auto &[other, theirs] : std::as_const(seen))
                QVERIFY2(other.startsWith(who) || !sameRoutine(acted, theirs),
                         qPrintable(who + u' ' + g + u" is acted like "_s + other));
            seen.append({who + u' ' + g, acted});
            // Gestures are drawn at 12 to 15 frames a second while they move.
            const Animation &a = *c.animation(g);
            QList<int> moving;
            for (const Frame &f : a.frames)
                if (f.durationMs < 200)
                    moving << f.durationMs;
            std::sort(moving.begin(), moving.end());
            QVERIFY2(moving.size() >= 8 && moving[moving.size() / 2] >= 62 && moving[moving.size() / 2] <= 84,
                     qPrintable(who + u' ' + g));
        }
    }
    QCOMPARE(seen.size(), 40);
}

QTEST_MAIN(TestActing)
#include "tst_acting.moc"
