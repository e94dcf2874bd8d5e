/*
 * Checks the arithmetic that puts a character beside the clock window: window measures go in as
 * twips, the character's size and the result are in pixels, and a result too large for 16 bits
 * yields no position.
 */
#include "character/placement.h"

#include <QTest>

using horavox::character::PlacementInput;
using horavox::character::placeCharacter;

class TestPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void place_data();
    void place();
    void outOfRangeIsRefused();
};

// The expected points fit a centre 800 twips beyond the window's edge and, for this 600-twip
// window, 300 above its top. First row: x = (1450 + 1500 + 800) / 15 - 64 = 186 and y = (3000 -
// 300) / 15 - 64 = 116.
void TestPlacement::place_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("characterWidth");
    QTest::addColumn<QPoint>("expected");

    // Screen 12000 twips wide, window 1500 x 600 twips, 15 twips per pixel.
    QTest::newRow("room on the right") << 1450.0 << 3000.0 << 128 << QPoint(186, 116);
    QTest::newRow("no room on the right") << 10550.0 << 3000.0 << 128 << QPoint(586, 116);
    // 9700 + 1500 + 800 is exactly 12000 and already counts as no room, so the left side is used;
    // one twip less, in the next row, still goes right.
    QTest::newRow("right edge + 800 equals the screen width") << 9700.0 << 3000.0 << 128
                                                              << QPoint(529, 116);
    QTest::newRow("one twip short of the screen width") << 9699.0 << 3000.0 << 128
                                                         << QPoint(736, 116);
    QTest::newRow("negative left edge goes right") << -1000.0 << 3000.0 << 128
                                                    << QPoint(23, 116);
    QTest::newRow("far left of the screen") << -3000.0 << 3000.0 << 128 << QPoint(-111, 116);
    QTest::newRow("near the bottom keeps its own bottom") << 1450.0 << 11000.0 << 128
                                                           << QPoint(186, 649);
    QTest::newRow("at the top goes above the screen") << 1450.0 << 0.0 << 128
                                                       << QPoint(186, -84);
    // Width 127 gives 250 - 63.5 = 186.5, rounded to 186; width 125 gives 187.5, rounded to 188.
    QTest::newRow("half rounds down to even") << 1450.0 << 3000.0 << 127 << QPoint(186, 116);
    QTest::newRow("half rounds up to even") << 1450.0 << 3000.0 << 125 << QPoint(188, 116);
}

void TestPlacement::place()
{
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(int, characterWidth);
    QFETCH(QPoint, expected);

    PlacementInput in;
    in.left = left;
    in.top = top;
    in.width = 1500;
    in.height = 600;
    in.screenWidth = 12000;
    in.characterWidth = characterWidth;
    in.characterHeight = 128;
    const auto at = placeCharacter(in);
    QVERIFY(at.has_value());
    QCOMPARE(*at, expected);
}

void TestPlacement::outOfRangeIsRefused()
{
    PlacementInput in;
    in.left = 600000;  // x = 39882, beyond a 16-bit integer
    in.top = 3000;
    in.width = 1500;
    in.height = 600;
    in.screenWidth = 12000;
    in.characterWidth = 128;
    in.characterHeight = 128;
    QVERIFY(!placeCharacter(in).has_value());
    in.left = 1450;
    // The same limit for y, below the smallest 16-bit value of -32768.
    in.top = -600000;
    QVERIFY(!placeCharacter(in).has_value());
}

// Pure arithmetic, so no application object is needed.
QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
