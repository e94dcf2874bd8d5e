// The show's generator: SplitMix64 from state 0, and the turns it draws.
#include "fun/showcast.h"
#include "fun/showrandom.h"

#include <QTest>

using namespace horavox::fun;

class TestShowRandom : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void publishedVectors();
    void drawsStayInRange();
    void firstTwelveTurns();
};

// Outputs published with the generator (Vigna's splitmix64.c, and the
// initial state 0x0123456789ABCDEF used by several ports).
void TestShowRandom::publishedVectors()
{
    ShowRandom a(1234567);
    QCOMPARE(a.next(), 6457827717110365317ULL);
    QCOMPARE(a.next(), 3203168211198807973ULL);
    QCOMPARE(a.next(), 9817491932198370423ULL);
    ShowRandom b(0x0123456789ABCDEFULL);
    QCOMPARE(b.next(), 0x157A3807A48FAA9DULL);
    QCOMPARE(b.next(), 0xD573529B34A1D093ULL);
}

void TestShowRandom::drawsStayInRange()
{
    // Every value 1..n comes up, and nothing outside it, over many draws.
    for (const int n : {1, 4, 9, 2048, 5000}) {
        ShowRandom r;
        QList<int> seen(n + 2, 0);
        for (int i = 0; i < 40000; ++i) {
            const int v = r.draw(n);
            QVERIFY2(v >= 1 && v <= n, qPrintable(QString::number(v)));
            ++seen[v];
        }
        if (n <= 9)
            for (int v = 1; v <= n; ++v)
                QVERIFY(seen[v] > 40000 / n / 2);
    }
    // uniform() is in [0, 1), and draw(n) is the whole part of n × uniform(), plus 1.
    ShowRandom u, d;
    for (int i = 0; i < 1000; ++i) {
        const double r = u.uniform();
        QVERIFY(r >= 0.0 && r < 1.0);
        QCOMPARE(d.draw(9), int(9 * r) + 1);
    }
}

// Never seeded: every run, on every system, plays these turns first.
void TestShowRandom::firstTwelveTurns()
{
    const QList<Turn> expected{
        {8, 2, 1}, {9, 1, 2}, {2, 4, 1}, {9, 2, 4}, {5, 3, 3}, {5, 2, 4},
        {2, 4, 4}, {6, 4, 2}, {8, 3, 2}, {3, 3, 4}, {9, 1, 1}, {1, 4, 2},
    };
    ShowRandom r;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Turn t = drawTurn(r);
        QVERIFY2(t == expected[i], qPrintable(QStringLiteral("turn %1: %2 %3 %4")
                                                  .arg(i + 1)
                                                  .arg(t.saying)
                                                  .arg(t.gesture)
                                                  .arg(t.speaker)));
    }
}

QTEST_APPLESS_MAIN(TestShowRandom)
#include "tst_showrandom.moc"
