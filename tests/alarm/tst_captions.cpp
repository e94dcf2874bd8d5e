// The captions the dialogs build from what was typed, read back the way the
// minute tick and the quiet-hours test read them.
#include "alarm/captions.h"
#include "core/minutetick.h"
#include "core/phrases.h"

#include <QtTest>

using namespace horavox;
using namespace Qt::StringLiterals;

// Checks caption building and reading as a round trip. Each table row gives typed text and the
// caption expected from it, or an empty string when the input is refused. An accepted alarm
// caption is then read back by the minute tick's parser, and an accepted sleep caption is tried at
// all 24 hours. This matters because the captions are themselves the stored form of the settings,
// so text that looks right but reads back differently would change when the clock acts.
class TestCaptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alarmCaption_data();
    void alarmCaption();
    void messageCaption();
    void sleepCaption_data();
    void sleepCaption();
};

void TestCaptions::alarmCaption_data()
{
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    // Empty when rejected.
    QTest::addColumn<QString>("caption");
    // The time the minute tick reads back from the caption.
    QTest::addColumn<QTime>("fires");

    QTest::newRow("7 and 5") << u"7"_s << u"5"_s << u"Alarm set for 07:05"_s << QTime(7, 5);
    QTest::newRow("23 and 59") << u"23"_s << u"59"_s << u"Alarm set for 23:59"_s << QTime(23, 59);
    QTest::newRow("0 and 00") << u"0"_s << u"00"_s << u"Alarm set for 00:00"_s << QTime(0, 0);
    // Two typed characters are kept as they are, so the blank stays and only a single digit gets a
    // leading zero. The reader must accept the blank on either side.
    QTest::newRow("blank 7, as typed")
        << u" 7"_s << u"30"_s << u"Alarm set for  7:30"_s << QTime(7, 30);
    QTest::newRow("7 blank, as typed")
        << u"7 "_s << u"5 "_s << u"Alarm set for 7 :5 "_s << QTime(7, 5);
    QTest::newRow("hour 24") << u"24"_s << u"00"_s << QString() << QTime();
    QTest::newRow("minute 60") << u"12"_s << u"60"_s << QString() << QTime();
    QTest::newRow("minute ab") << u"12"_s << u"ab"_s << QString() << QTime();
    QTest::newRow("hour ab") << u"ab"_s << u"00"_s << QString() << QTime();
    QTest::newRow("hour emptied") << QString() << u"00"_s << QString() << QTime();
    QTest::newRow("minute emptied") << u"00"_s << QString() << QString() << QTime();
    QTest::newRow("negative") << u"-1"_s << u"00"_s << QString() << QTime();
    QTest::newRow("a blank alone") << u" "_s << u"00"_s << QString() << QTime();
    // Refused although it is two characters long and numeric; the sleep caption, by contrast,
    // rounds such input.
    QTest::newRow("not whole") << u"7."_s << u"00"_s << QString() << QTime();
    // The value would be 7, but three characters do not fit the two-character field.
    QTest::newRow("too long") << u"007"_s << u"00"_s << QString() << QTime();
}

void TestCaptions::alarmCaption()
{
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, caption);
    QFETCH(QTime, fires);
    const auto built = alarm::alarmCaption(hour, minute);
    // An accepted caption is never empty, so an empty string can stand for a refusal in the table.
    QCOMPARE(built.value_or(QString()), caption);
    if (built) {
        // "Alarm set for " has 14 characters and the time has 5, whether it was padded or kept as
        // typed.
        QCOMPARE(built->size(), 19);
        QCOMPARE(core::alarmFromCaption(*built), std::optional<QTime>(fires));
    }
}

void TestCaptions::messageCaption()
{
    QCOMPARE(alarm::alarmMessageCaption(u"Hello"_s),
             std::optional<QString>(u"Alarm message = Hello"_s));
    QCOMPARE(alarm::alarmMessage(u"Alarm message = Hello"_s), u"Hello"_s);
    // Line breaks are part of the message.
    QCOMPARE(alarm::alarmMessage(*alarm::alarmMessageCaption(u"Wake\nup"_s)), u"Wake\nup"_s);
    QVERIFY(!alarm::alarmMessageCaption(QString()));
    // The prefix alone, or less, is an empty message.
    QCOMPARE(alarm::alarmMessage(u"Alarm message = "_s), QString());
    // One character short of the full prefix: cutting the prefix off must give an empty message,
    // not fail.
    QCOMPARE(alarm::alarmMessage(u"Alarm message ="_s), QString());
    QCOMPARE(alarm::alarmMessage(QString()), QString());
}

void TestCaptions::sleepCaption_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("caption"); // empty when rejected
    QTest::addColumn<int>("fromHour");    // as the quiet-hours test reads them
    QTest::addColumn<int>("toHour");

    // Two fields of two characters each are copied as typed.
    QTest::newRow("23 to 07") << u"23"_s << u"07"_s << u"Sleep time 23 to 07"_s << 23 << 7;
    QTest::newRow("1 to 5") << u"1"_s << u"5"_s << u"Sleep time 01 to 05"_s << 1 << 5;
    QTest::newRow("9 to 17") << u"9"_s << u"17"_s << u"Sleep time 09 to 17"_s << 9 << 17;
    // Once one field is a single character, that one is padded and the other is written as a plain
    // number, so "07" loses its zero while "5" gains one.
    QTest::newRow("07 to 5") << u"07"_s << u"5"_s << u"Sleep time 7 to 05"_s << 7 << 5;
    QTest::newRow("5 to 07") << u"5"_s << u"07"_s << u"Sleep time 05 to 7"_s << 5 << 7;
    QTest::newRow("blank 7 as typed") << u" 7"_s << u"23"_s << u"Sleep time  7 to 23"_s << 7 << 23;
    QTest::newRow("rounded, by digits") << u"5"_s << u"6."_s << u"Sleep time 05 to 6"_s << 5 << 6;
    // Typed as is, "1." would read back as 0: its digits are written instead.
    QTest::newRow("not whole, both two")
        << u"1."_s << u"22"_s << u"Sleep time 01 to 22"_s << 1 << 22;
    QTest::newRow("half rounds up") << u".5"_s << u"10"_s << u"Sleep time 01 to 10"_s << 1 << 10;
    QTest::newRow("0 to 0") << u"0"_s << u"0"_s << QString() << 0 << 0;
    QTest::newRow("12 to 12") << u"12"_s << u"12"_s << QString() << 0 << 0;
    // Equality is tested after rounding: "3." becomes 3, and a span from 3 to 3 is refused like 12
    // to 12.
    QTest::newRow("equal once rounded") << u"3"_s << u"3."_s << QString() << 0 << 0;
    QTest::newRow("from 24") << u"24"_s << u"07"_s << QString() << 0 << 0;
    QTest::newRow("to 24") << u"23"_s << u"24"_s << QString() << 0 << 0;
    QTest::newRow("from empty") << QString() << u"07"_s << QString() << 0 << 0;
    QTest::newRow("to empty") << u"23"_s << QString() << QString() << 0 << 0;
    QTest::newRow("from ab") << u"ab"_s << u"07"_s << QString() << 0 << 0;
    QTest::newRow("to ab") << u"23"_s << u"ab"_s << QString() << 0 << 0;
    QTest::newRow("negative") << u"-1"_s << u"07"_s << QString() << 0 << 0;
    QTest::newRow("too long") << u"023"_s << u"07"_s << QString() << 0 << 0;
}

void TestCaptions::sleepCaption()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, caption);
    QFETCH(int, fromHour);
    QFETCH(int, toHour);
    const auto built = alarm::sleepCaption(from, to);
    QCOMPARE(built.value_or(QString()), caption);
    // The hours in refused rows are only fillers, so the test must leave before using them.
    if (!built)
        return;
    // Quiet from the start of the from hour up to the start of the to hour.
    for (int h = 0; h < 24; ++h) {
        // A span within one day needs both conditions, one across midnight needs either. For 23 to
        // 7, hour 23 passes the first and 6 the second, while 7 passes neither. For 9 to 17, hour
        // 16 is quiet and 17 is not.
        const bool quiet =
            fromHour < toHour ? (h >= fromHour && h < toHour) : (h >= fromHour || h < toHour);
        QVERIFY2(core::isQuietTime(*built, h) == quiet, qPrintable(QString::number(h)));
    }
}

// Captions are plain strings, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestCaptions)
#include "tst_captions.moc"
