// Acting around requests: a move turns to face its way, eases along and turns
// back; idle routines deepen with the quiet, down to a doze that lasts until
// the next request. Time is a hand-moved clock; no sound device is used.
#include "agent/acting.h"
#include "agent/characterwindow.h"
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
        a.insert(u"Turn"_s + way, anim({nudge(100, 0, n), nudge(100, 0, n + 0.5)}));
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
              o.persistSettings = false;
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

    // Moves the clock in steps, noting each animation as it first shows.
    QStringList run(RuntimeCharacter &c, qint64 ms, qint64 step = 10)
    {
        QStringList seen;
        for (qint64 t = 0; t < ms; t += step) {
            now += step;
            c.advance();
            const QString a = c.animationName();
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
    seen = stage.run(*c, 520000, 100);
    QVERIFY2(seen.contains(u"Idle2Stretch"_s) && !seen.contains(u"Idle3Doze"_s), qPrintable(seen.join(u' ')));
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

QTEST_MAIN(TestActing)
#include "tst_acting.moc"
