/*
 * Checks the texts and small rules behind what is spoken: the sentence for a clock face, whether
 * an hour falls in the quiet time named by a caption, and which gesture comes next. All are tables
 * of input and expected result, compared exactly, down to blanks and capitals.
 */
#include "core/phrases.h"

#include <QtTest>

using namespace horavox::core;

// The functions tested take all they need as arguments, so the rows depend neither on each other
// nor on their order.
class TestPhrases : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timePhrase_data();
    void timePhrase();
    void quietTime_data();
    void quietTime();
    void gestures_data();
    void gestures();
};

// The minutes choose the form: 0 gives "O clock", 1 to 29 "past", 30 "half past", and 31 to 59
// hour and minutes with a comma. Hours above 12 lose 12, so 13:31 is "1,31", while 0 and 12 stay
// as they are. The blank after "O clock" and the small "the" belong to the expected text.
void TestPhrases::timePhrase_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("phrase");
    const auto row = [](const char *face, const char *phrase) {
        QTest::newRow(face) << QString::fromLatin1(face) << QString::fromLatin1(phrase);
    };
    // The worked examples; midnight is spelt so that it is spoken right.
    row("00:00", "the time is midnight");
    row("12:00", "The time is 12 O clock ");
    row("15:00", "The time is 3 O clock ");
    row("00:30", "The time is half past 0");
    row("12:30", "The time is half past 12");
    row("09:01", "The time is 1 minute past 9");
    row("21:05", "The time is 5 minutes past 9");
    row("00:15", "The time is 15 minutes past 0");
    row("23:29", "The time is 29 minutes past 11");
    row("08:45", "the time is 8,45");
    row("13:31", "the time is 1,31");
    row("00:59", "the time is 0,59");
    // Around midnight and noon.
    row("00:01", "The time is 1 minute past 0");
    row("00:31", "the time is 0,31");
    row("12:40", "the time is 12,40");
    row("13:00", "The time is 1 O clock ");
    row("23:02", "The time is 2 minutes past 11");
}

void TestPhrases::timePhrase()
{
    QFETCH(QString, face);
    QFETCH(QString, phrase);
    QCOMPARE(timePhraseForFace(face), phrase);
}

// The first hour is quiet and the last is not. When the first is the greater, the span runs over
// midnight: with 23 to 07, an hour is quiet from 23 on or below 7.
void TestPhrases::quietTime_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("hour");
    QTest::addColumn<bool>("quiet");
    const auto row = [](const char *caption, int hour, bool quiet) {
        // Captions repeat, so the hour goes into the row's name to tell failures apart.
        QTest::addRow("%s @%02d", caption, hour) << QString::fromLatin1(caption) << hour << quiet;
    };
    // Across midnight: 22:59 spoken, 23:00 to 06:59 quiet, 07:00 spoken.
    row("Sleep time 23 to 07", 22, false);
    row("Sleep time 23 to 07", 23, true);
    row("Sleep time 23 to 07", 3, true);
    row("Sleep time 23 to 07", 6, true);
    row("Sleep time 23 to 07", 7, false);
    // Within a day: quiet 09:00 to 16:59.
    row("Sleep time 09 to 17", 8, false);
    row("Sleep time 09 to 17", 9, true);
    row("Sleep time 09 to 17", 16, true);
    row("Sleep time 09 to 17", 17, false);
    // Equal hours are never quiet.
    row("Sleep time 05 to 05", 4, false);
    row("Sleep time 05 to 05", 5, false);
    row("Sleep time 05 to 05", 6, false);
    // One-digit hours with blanks around them.
    row("Sleep time  9 to 17", 9, true);
    row("Sleep time 23 to 7 ", 6, true);
    // Unreadable hours count as 0: neither readable means never quiet.
    row("Sleep time xx to yy", 0, false);
    row("Sleep time xx to yy", 12, false);
    row("Sleep time xx to 07", 0, true);
    row("Sleep time xx to 07", 6, true);
    row("Sleep time xx to 07", 7, false);
    // Read as 22 to 0, which is quiet until midnight: 23 is in, 21 is not.
    row("Sleep time 22 to ??", 23, true);
    row("Sleep time 22 to ??", 21, false);
    row("", 3, false);
    // No hours can be read from this either, so both are 0 and no hour is quiet.
    row("Sleep time not set", 0, false);
    row("Sleep time not set", 23, false);
}

void TestPhrases::quietTime()
{
    QFETCH(QString, caption);
    QFETCH(int, hour);
    QFETCH(bool, quiet);
    QCOMPARE(isQuietTime(caption, hour), quiet);
}

// Gestures are numbered from 1, hence names[n - 1]. After 9, "Read", the number goes back to 1 and
// not to 0.
void TestPhrases::gestures_data()
{
    QTest::addColumn<int>("nextgesture");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("after");
    const char *names[] = {"Congratulate", "Confused", "Decline",  "DoMagic1", "Explain",
                           "Greet",        "LookDown", "Pleased", "Read"};
    for (int n = 1; n <= 9; ++n)
        QTest::addRow("%d", n) << n << QString::fromLatin1(names[n - 1]) << (n == 9 ? 1 : n + 1);
}

void TestPhrases::gestures()
{
    QFETCH(int, nextgesture);
    QFETCH(QString, gesture);
    QFETCH(int, after);
    QCOMPARE(gestureFor(nextgesture), gesture);
    // advanceGesture() returns the next number and leaves it to the caller to keep.
    QCOMPARE(advanceGesture(nextgesture), after);
}

QTEST_APPLESS_MAIN(TestPhrases)
#include "tst_phrases.moc"
