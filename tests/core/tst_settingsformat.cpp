/*
 * Checks, from tables of examples, the functions that turn stored setting strings into typed
 * values and back: colours, the announcement choice, single-precision numbers and booleans. QtTest
 * runs each slot once per row of the table filled by the slot of the same name ending in _data.
 * The parsers are tested for refusing bad text as well as for the value they give, and accepted
 * values are formatted again and compared with the expected spelling. The slots share no state, so
 * their order does not matter.
 */
#include "core/settingsformat.h"

#include <QtTest>

using namespace horavox::core;
using namespace Qt::StringLiterals;

class TestSettingsFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colour_data();
    void colour();
    void systemColours_data();
    void systemColours();
    void announce_data();
    void announce();
    void announcesAt_data();
    void announcesAt();
    void single_data();
    void single();
    void boolean_data();
    void boolean();
};

void TestSettingsFormat::colour_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QColor>("rgb"); // invalid for a system colour
    QTest::newRow("black") << u"0"_s << true << QColor(0, 0, 0);
    // Red is the lowest byte and blue the third: 255 is 0x0000FF and gives red, while 16711680 is
    // 0xFF0000 and gives blue.
    QTest::newRow("red") << u"255"_s << true << QColor(255, 0, 0);
    QTest::newRow("green") << u"65280"_s << true << QColor(0, 255, 0);
    QTest::newRow("blue") << u"16711680"_s << true << QColor(0, 0, 255);
    QTest::newRow("white") << u"16777215"_s << true << QColor(255, 255, 255);
    // 8421631 is 0x8080FF: red 255 from the low byte, green and blue 128 each.
    QTest::newRow("mixed") << u"8421631"_s << true << QColor(255, 128, 128);
    QTest::newRow("blanks") << u" 255 "_s << true << QColor(255, 0, 0);
    // System colours are the lowest 32-bit integer plus an index: -2147483648 + 8 here, and + 5
    // for the window colour.
    QTest::newRow("window text") << u"-2147483640"_s << true << QColor();
    QTest::newRow("window") << u"-2147483643"_s << true << QColor();
    QTest::newRow("not a number") << u"red"_s << false << QColor();
    QTest::newRow("empty") << QString() << false << QColor();
    QTest::newRow("fraction") << u"25.5"_s << false << QColor();
    // One past white, 16777215, so it is neither a plain colour nor a system one.
    QTest::newRow("too large") << u"16777216"_s << false << QColor();
    // This is -2147483648 + 255: the form of a system colour, but with an index that must be
    // refused.
    QTest::newRow("unknown system index") << u"-2147483393"_s << false << QColor();
    // Must be refused, not wrapped round to -1.
    QTest::newRow("out of 32 bits") << u"4294967295"_s << false << QColor();
}

void TestSettingsFormat::colour()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(QColor, rgb);
    const auto v = parseColour(text);
    QCOMPARE(v.has_value(), readable);
    // An unreadable row holds no value, so dereferencing v below would be undefined.
    if (!readable)
        return;
    // Blanks around the number are accepted on reading but not written back: " 255 " returns as
    // "255".
    QCOMPARE(formatColour(*v), text.trimmed());
    QCOMPARE(isSystemColour(*v), !rgb.isValid());
    if (rgb.isValid()) {
        QCOMPARE(resolveColour(*v, QPalette()), rgb);
        QCOMPARE(colourValue(rgb), *v);
    }
}

void TestSettingsFormat::systemColours_data()
{
    QTest::addColumn<ColourValue>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("role");
    QTest::newRow("window text") << kWindowTextColour << u"-2147483640"_s << int(QPalette::Text);
    QTest::newRow("window") << kWindowColour << u"-2147483643"_s << int(QPalette::Base);
    QTest::newRow("button face") << systemColour(15) << u"-2147483633"_s << int(QPalette::Button);
    QTest::newRow("highlight") << systemColour(13) << u"-2147483635"_s << int(QPalette::Highlight);
}

void TestSettingsFormat::systemColours()
{
    QFETCH(ColourValue, value);
    QFETCH(QString, stored);
    QFETCH(int, role);
    QCOMPARE(formatColour(value), stored);
    QCOMPARE(parseColour(stored), std::optional<ColourValue>(value));
    // Only the role under test is set to this unusual colour, so a match shows that resolveColour
    // looked up that very role.
    QPalette palette;
    palette.setColor(QPalette::ColorRole(role), QColor(1, 2, 3));
    QCOMPARE(resolveColour(value, palette), QColor(1, 2, 3));
}

void TestSettingsFormat::announce_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("savedAs");
    QTest::newRow("15") << u"15"_s << u"ev15"_s << u"15"_s;
    QTest::newRow("30") << u"30"_s << u"ev30"_s << u"30"_s;
    QTest::newRow("60") << u"60"_s << u"ev60"_s << u"60"_s;
    QTest::newRow("90") << u"90"_s << u"mnu_announceoff"_s << u"90"_s;
    // Text that matches no choice selects no menu item, yet is saved as 15. Unlike colours, the
    // text is not trimmed: " 15" counts as unknown too.
    QTest::newRow("45") << u"45"_s << QString() << u"15"_s;
    QTest::newRow("empty") << QString() << QString() << u"15"_s;
    QTest::newRow("blank 15") << u" 15"_s << QString() << u"15"_s;
}

void TestSettingsFormat::announce()
{
    QFETCH(QString, stored);
    QFETCH(QString, item);
    QFETCH(QString, savedAs);
    const Announce a = parseAnnounce(stored);
    QCOMPARE(announceItem(a), item);
    QCOMPARE(formatAnnounce(a), savedAs);
}

void TestSettingsFormat::announcesAt_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QList<int>>("minutes");
    QTest::newRow("15") << int(Announce::Every15) << QList<int>{0, 15, 30, 45};
    QTest::newRow("30") << int(Announce::Every30) << QList<int>{0, 30};
    QTest::newRow("60") << int(Announce::Every60) << QList<int>{0};
    QTest::newRow("off") << int(Announce::Off) << QList<int>{};
    QTest::newRow("none") << int(Announce::None) << QList<int>{};
}

void TestSettingsFormat::announcesAt()
{
    QFETCH(int, choice);
    QFETCH(QList<int>, minutes);
    QList<int> announced;
    // Tries every minute of the hour, so an extra announcement fails as surely as a missing one.
    // The function is called by its full name because inside this class the plain name finds the
    // slot.
    for (int m = 0; m < 60; ++m)
        if (horavox::core::announcesAt(Announce(choice), m))
            announced.append(m);
    QCOMPARE(announced, minutes);
}

void TestSettingsFormat::single_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("zero") << u"0"_s << true << 0.0f << u"0"_s;
    QTest::newRow("whole") << u"1500"_s << true << 1500.0f << u"1500"_s;
    QTest::newRow("negative") << u"-300"_s << true << -300.0f << u"-300"_s;
    QTest::newRow("decimal") << u"7.5"_s << true << 7.5f << u"7.5"_s;
    // A whole number loses its decimals when written: "1500.0" comes back as "1500".
    QTest::newRow("written whole") << u"1500.0"_s << true << 1500.0f << u"1500"_s;
    QTest::newRow("blanks") << u" 42 "_s << true << 42.0f << u"42"_s;
    QTest::newRow("text") << u"left"_s << false << 0.0f << QString();
    QTest::newRow("empty") << QString() << false << 0.0f << QString();
    // The whole text must be a number; reading 12 and ignoring the rest would fail this row.
    QTest::newRow("trailing junk") << u"12px"_s << false << 0.0f << QString();
}

void TestSettingsFormat::single()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(float, value);
    QFETCH(QString, written);
    const auto v = parseSingle(text);
    QCOMPARE(v.has_value(), readable);
    if (readable) {
        QCOMPARE(*v, value);
        QCOMPARE(formatSingle(*v), written);
    }
}

void TestSettingsFormat::boolean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: unreadable
    QTest::newRow("True") << u"True"_s << 1;
    QTest::newRow("False") << u"False"_s << 0;
    // Reading ignores case, but writing gives "True" or "False" with a capital.
    QTest::newRow("lower") << u"true"_s << 1;
    QTest::newRow("upper") << u"FALSE"_s << 0;
    QTest::newRow("yes") << u"yes"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestSettingsFormat::boolean()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const auto v = parseBoolean(text);
    QCOMPARE(v.has_value(), value >= 0);
    if (v) {
        QCOMPARE(*v, value == 1);
        QCOMPARE(formatBoolean(*v), *v ? u"True"_s : u"False"_s);
    }
}

// The class is declared in a .cpp file, so the moc output has to be included after it for the
// slots to be found.
QTEST_MAIN(TestSettingsFormat)
#include "tst_settingsformat.moc"
