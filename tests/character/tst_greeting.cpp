/*
 * Checks which greeting a time of day gives, at the first and last second of each of the three
 * parts of the day, and how it reads with the default user name.
 */
#include "character/greeting.h"
#include "core/settingsstore.h"

#include <QTest>

using horavox::character::greeting;

class TestGreeting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void byHour_data();
    void byHour();
    void defaultName();
};

// The parts change on the full hour, at 12 and 17: 16:59:59 is still afternoon, one second later
// is evening.
void TestGreeting::byHour_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("00:00:00") << QTime(0, 0, 0) << u"good morning, Ann"_qs;
    QTest::newRow("11:59:59") << QTime(11, 59, 59) << u"good morning, Ann"_qs;
    QTest::newRow("12:00:00") << QTime(12, 0, 0) << u"good afternoon, Ann"_qs;
    QTest::newRow("16:59:59") << QTime(16, 59, 59) << u"good afternoon, Ann"_qs;
    QTest::newRow("17:00:00") << QTime(17, 0, 0) << u"good evening, Ann"_qs;
    QTest::newRow("23:59:59") << QTime(23, 59, 59) << u"good evening, Ann"_qs;
}

void TestGreeting::byHour()
{
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    QCOMPARE(greeting(time, u"Ann"_qs), expected);
}

void TestGreeting::defaultName()
{
    // The name comes from the settings defaults, so a changed default shows up here.
    QCOMPARE(greeting(QTime(9, 0), horavox::core::keyDefault(horavox::core::Key::UserName)),
             u"good morning, Nobody"_qs);
}

QTEST_APPLESS_MAIN(TestGreeting)
#include "tst_greeting.moc"
