#include "core/dialogplacement.h"

#include <QtTest>

using namespace horavox::core;

namespace {
// The clock face is 103 x 44 pixels; the dialogs' frames about 300 x 180.
constexpr QSize kClock(103, 44);
constexpr QSize kFrame(300, 180);
const QRect kScreen(0, 0, 1280, 800);
} // namespace

class TestDialogPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void besideClock_data();
    void besideClock();
    void clearOf_data();
    void clearOf();
};

void TestDialogPlacement::besideClock_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("clock");
    QTest::addColumn<QRect>("character"); // null: none
    QTest::addColumn<QPoint>("expected");
    const QRect none;
    // Where the character stands beside each clock (kept on the screen).
    QTest::newRow("below, no character") << kScreen << QPoint(400, 300) << none << QPoint(301, 356);
    QTest::newRow("above when no room below") << kScreen << QPoint(400, 700) << none << QPoint(301, 508);
    QTest::newRow("above covers not the clock")
        << kScreen << QPoint(400, 600) << none << QPoint(301, 408);
    QTest::newRow("character beside, not in the way")
        << kScreen << QPoint(400, 300) << QRect(492, 220, 128, 128) << QPoint(301, 356);
    QTest::newRow("character far away")
        << kScreen << QPoint(400, 300) << QRect(1000, 600, 128, 128) << QPoint(301, 356);
    // At the top edge the character is pushed down beside the clock, into
    // the dialog's way: the dialog goes below it.
    QTest::newRow("top edge") << kScreen << QPoint(400, 0) << QRect(492, 0, 128, 128)
                              << QPoint(301, 140);
    QTest::newRow("top left corner") << kScreen << QPoint(0, 0) << QRect(92, 0, 128, 128)
                                     << QPoint(0, 140);
    QTest::newRow("top right corner, character on the left")
        << kScreen << QPoint(1177, 0) << QRect(1060, 0, 128, 128) << QPoint(980, 140);
    // At the bottom edge the dialog goes above the clock, and above the character.
    QTest::newRow("bottom edge") << kScreen << QPoint(400, 756) << QRect(492, 672, 128, 128)
                                 << QPoint(301, 480);
    // No room below the character: beside it instead.
    QTest::newRow("short screen, beside the character")
        << QRect(0, 0, 1280, 300) << QPoint(400, 0) << QRect(492, 0, 128, 128) << QPoint(180, 56);
    // A screen with an area that does not start at 0 (a panel at the top).
    QTest::newRow("panel above")
        << QRect(0, 30, 1280, 770) << QPoint(400, 30) << QRect(492, 30, 128, 128) << QPoint(301, 170);
    // Nowhere clear of both: where it would go without the character.
    QTest::newRow("no clear place")
        << QRect(0, 0, 400, 300) << QPoint(0, 0) << QRect(0, 44, 400, 256) << QPoint(0, 56);
}

void TestDialogPlacement::besideClock()
{
    QFETCH(QRect, area);
    QFETCH(QPoint, clock);
    QFETCH(QRect, character);
    QFETCH(QPoint, expected);
    const QRect clockRect(clock, kClock);
    const std::optional<QRect> c = character.isNull() ? std::nullopt : std::optional(character);
    const QPoint at = placeBesideClock(clockRect, kFrame, area, c);
    QCOMPARE(at, expected);
    const QRect dialog(at, kFrame);
    QVERIFY(area.contains(dialog));
    QVERIFY(!dialog.intersects(clockRect));
}

void TestDialogPlacement::clearOf_data()
{
    QTest::addColumn<QPoint>("preferred");
    QTest::addColumn<QRect>("obstacle");
    QTest::addColumn<QPoint>("expected");
    // A window centred on the screen with the character over part of it.
    QTest::newRow("clear") << QPoint(490, 310) << QRect(100, 100, 128, 128) << QPoint(490, 310);
    QTest::newRow("character on its lower half")
        << QPoint(490, 310) << QRect(560, 400, 128, 128) << QPoint(490, 208);
    QTest::newRow("character on its upper half")
        << QPoint(490, 310) << QRect(560, 300, 128, 128) << QPoint(490, 440);
    QTest::newRow("character near its right edge")
        << QPoint(490, 310) << QRect(760, 330, 128, 128) << QPoint(448, 310);
    QTest::newRow("kept on the screen") << QPoint(1200, -40) << QRect(0, 600, 128, 128)
                                        << QPoint(980, 0);
}

void TestDialogPlacement::clearOf()
{
    QFETCH(QPoint, preferred);
    QFETCH(QRect, obstacle);
    QFETCH(QPoint, expected);
    const QPoint at = placeClearOf(preferred, kFrame, kScreen, {obstacle});
    QCOMPARE(at, expected);
    QVERIFY(!QRect(at, kFrame).intersects(obstacle));
}

QTEST_APPLESS_MAIN(TestDialogPlacement)
#include "tst_dialogplacement.moc"
