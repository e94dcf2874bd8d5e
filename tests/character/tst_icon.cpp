/*
 * Draws the program's icon and judges it by rough counts of white, black and red pixels instead of
 * a stored image, so that small differences in edge smoothing do not matter.
 */
#include "character/icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

using namespace horavox::character;

class TestIcon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void picture_data();
    void picture();
    void iconSizes();
};

void TestIcon::picture_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
    QTest::newRow("128") << 128;
}

void TestIcon::picture()
{
    QFETCH(int, size);
    const QImage image = programPixmap(size).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    // Transparent outside the round face.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(size - 1, size - 1).alpha(), 0);
    int white = 0, black = 0, red = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Skips the background and the soft rim, whose half-transparent pixels would blur the
            // colour counts.
            if (c.alpha() < 200)
                continue;
            if (c.red() > 220 && c.green() > 220 && c.blue() > 220)
                ++white;
            else if (c.red() < 60 && c.green() < 60 && c.blue() < 60)
                ++black;
            else if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
    }
    // Mostly a white face, with black marks and hands and some red.
    QVERIFY2(white > size * size / 5, qPrintable(QString::number(white)));
    QVERIFY2(black > size * size / 25, qPrintable(QString::number(black)));
    QVERIFY2(red > 0, qPrintable(QString::number(red)));
}

void TestIcon::iconSizes()
{
    const QIcon icon = programIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    // A point near the top centre must be fully opaque, which an empty or wrongly scaled pixmap
    // would fail.
    QCOMPARE(icon.pixmap(QSize(32, 32)).toImage().pixelColor(16, 4).alpha(), 255);
}

QTEST_MAIN(TestIcon)
#include "tst_icon.moc"
