/*
 * Feeds made-up clock times to the minute logic and checks what it decides: whether a new minute
 * has begun, whether to announce it and whether the alarm is due. A MinuteTicker starts from the
 * time it is created, holds its decisions back until release() is called, and from then on each
 * tick() is judged against the minute seen before. Two longer tests let msUntilNextMinute() set
 * the pace, through a whole day and through the night the clocks go back. No real timer runs, so
 * the results do not depend on when the tests are run.
 */
#include "core/minutetick.h"

#include <QtTest>
#include <QTimeZone>

#include <ctime>

using namespace horavox::core;
using namespace Qt::StringLiterals;

namespace {
// Gives a local time, as the text names no zone. Text that does not fit the format exactly,
// milliseconds included, would give an invalid QDateTime.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd hh:mm:ss.zzz"_s);
}
} // namespace

// The slots run in the order declared here. summerTimeEnds() changes the time zone of the whole
// process and must put it back before the slots after it build their local times.
class TestMinuteTick : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alarmCaption_data();
    void alarmCaption();
    void decisions_data();
    void decisions();
    void startup_data();
    void startup();
    void everyMinuteOnce();
    void summerTimeEnds();
    void msUntilNextMinute_data();
    void msUntilNextMinute();
};

// The alarm time is read back out of the menu caption, so the wording counts: a bare "7:05" gives
// no alarm. A blank may stand for the first digit of the hour, but 24:00 and 12:60 are refused,
// not wrapped round.
void TestMinuteTick::alarmCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QTime>("alarm"); // invalid: no alarm
    QTest::newRow("not set") << u"Alarm not set"_s << QTime();
    QTest::newRow("07:05") << u"Alarm set for 07:05"_s << QTime(7, 5);
    QTest::newRow("00:00") << u"Alarm set for 00:00"_s << QTime(0, 0);
    QTest::newRow("23:59") << u"Alarm set for 23:59"_s << QTime(23, 59);
    QTest::newRow("blank hour") << u"Alarm set for  7:05"_s << QTime(7, 5);
    QTest::newRow("empty") << QString() << QTime();
    QTest::newRow("hour 24") << u"Alarm set for 24:00"_s << QTime();
    QTest::newRow("minute 60") << u"Alarm set for 12:60"_s << QTime();
    QTest::newRow("letters") << u"Alarm set for ab:cd"_s << QTime();
    QTest::newRow("short") << u"7:05"_s << QTime();
    QTest::newRow("other text") << u"Silence please"_s << QTime();
}

void TestMinuteTick::alarmCaption()
{
    QFETCH(QString, caption);
    QFETCH(QTime, alarm);
    const auto parsed = alarmFromCaption(caption);
    // An invalid QTime in the row means that no alarm is expected. Midnight is a valid QTime, so
    // 00:00 is not mistaken for it.
    QCOMPARE(parsed.has_value(), alarm.isValid());
    if (parsed)
        QCOMPARE(*parsed, alarm);
}

// Each row is one step from a minute already seen to the time of the next tick. An announcement
// looks only at the minute the tick lands in, while the alarm looks at the minutes passed over as
// well.
void TestMinuteTick::decisions_data()
{
    QTest::addColumn<QDateTime>("last");     // the minute seen before
    QTest::addColumn<QDateTime>("now");      // when the tick runs
    QTest::addColumn<int>("choice");
    QTest::addColumn<QTime>("alarm");
    QTest::addColumn<bool>("newMinute");
    QTest::addColumn<bool>("announce");
    QTest::addColumn<bool>("alarmDue");
    // The choice travels as an int and is turned back into an Announce in decisions(). An invalid
    // alarm time stands for no alarm.
    const auto row = [](const char *name, const char *last, const char *now, Announce choice,
                        QTime alarm, bool fresh, bool announce, bool alarmDue) {
        QTest::newRow(name) << at(last) << at(now) << int(choice) << alarm << fresh << announce
                            << alarmDue;
    };
    const QTime none;
    // Every 15 minutes.
    row("15 at :15", "2026-12-17 14:14:00.250", "2026-12-17 14:15:00.250", Announce::Every15, none, true, true, false);
    row("15 at :30", "2026-12-17 14:29:00.250", "2026-12-17 14:30:00.250", Announce::Every15, none, true, true, false);
    row("15 at :45", "2026-12-17 14:44:00.250", "2026-12-17 14:45:00.250", Announce::Every15, none, true, true, false);
    row("15 at :00", "2026-12-17 13:59:00.250", "2026-12-17 14:00:00.250", Announce::Every15, none, true, true, false);
    row("15 at :14", "2026-12-17 14:13:00.250", "2026-12-17 14:14:00.250", Announce::Every15, none, true, false, false);
    row("15 at :16", "2026-12-17 14:15:00.250", "2026-12-17 14:16:00.250", Announce::Every15, none, true, false, false);
    // Every 30 minutes, every hour, never, nothing checked.
    row("30 at :30", "2026-12-17 14:29:00.250", "2026-12-17 14:30:00.250", Announce::Every30, none, true, true, false);
    row("30 at :15", "2026-12-17 14:14:00.250", "2026-12-17 14:15:00.250", Announce::Every30, none, true, false, false);
    row("30 at :00", "2026-12-17 13:59:00.250", "2026-12-17 14:00:00.250", Announce::Every30, none, true, true, false);
    row("60 at :00", "2026-12-17 13:59:00.250", "2026-12-17 14:00:00.250", Announce::Every60, none, true, true, false);
    row("60 at :30", "2026-12-17 14:29:00.250", "2026-12-17 14:30:00.250", Announce::Every60, none, true, false, false);
    row("off at :00", "2026-12-17 13:59:00.250", "2026-12-17 14:00:00.250", Announce::Off, none, true, false, false);
    row("none at :00", "2026-12-17 13:59:00.250", "2026-12-17 14:00:00.250", Announce::None, none, true, false, false);
    // The alarm: its own hour and minute only.
    row("alarm 07:05", "2026-12-17 07:04:00.250", "2026-12-17 07:05:00.250", Announce::Off, QTime(7, 5), true, false, true);
    // Hours are compared on the 24-hour clock, so a morning alarm stays silent in the evening.
    row("alarm 07:05 at 19:05", "2026-12-17 19:04:00.250", "2026-12-17 19:05:00.250", Announce::Off, QTime(7, 5), true, false, false);
    // The step crosses midnight into a new date, and the new minute is still judged by its own
    // time of day.
    row("alarm 00:00", "2026-12-16 23:59:00.250", "2026-12-17 00:00:00.250", Announce::Every15, QTime(0, 0), true, true, true);
    row("alarm and announce 07:30", "2026-12-17 07:29:00.250", "2026-12-17 07:30:00.250", Announce::Every15, QTime(7, 30), true, true, true);
    // The same minute again is not seen twice.
    row("same minute", "2026-12-17 14:15:00.250", "2026-12-17 14:15:40.000", Announce::Every15, QTime(14, 15), false, false, false);
    // A forward jump: skipped minutes are not announced, a skipped alarm fires once.
    row("jump skips :15", "2026-12-17 14:10:00.250", "2026-12-17 14:20:00.250", Announce::Every15, none, true, false, false);
    // The span searched for the alarm begins after the minute already seen and ends with the
    // current one. From 14:10 to 14:20 that finds 14:12 and 14:20, but not 14:10, which has had
    // its turn, nor 14:21, which is still to come.
    row("jump over alarm", "2026-12-17 14:10:00.250", "2026-12-17 14:20:00.250", Announce::Every15, QTime(14, 12), true, false, true);
    row("jump to alarm", "2026-12-17 14:10:00.250", "2026-12-17 14:20:00.250", Announce::Every15, QTime(14, 20), true, false, true);
    row("jump short of alarm", "2026-12-17 14:10:00.250", "2026-12-17 14:20:00.250", Announce::Every15, QTime(14, 21), true, false, false);
    row("jump before alarm minute", "2026-12-17 14:10:00.250", "2026-12-17 14:20:00.250", Announce::Every15, QTime(14, 10), true, false, false);
    row("jump lands on :30", "2026-12-17 14:10:00.250", "2026-12-17 14:30:10.000", Announce::Every15, none, true, true, false);
    row("jump over midnight", "2026-12-17 23:50:00.250", "2026-12-18 00:10:00.250", Announce::Off, QTime(0, 5), true, false, true);
    // 09:00 lies between 14:10 on one day and 15:00 on the next, so the alarm fires once; the
    // announcement comes from 15:00 itself being a full hour.
    row("jump over a day", "2026-12-17 14:10:00.250", "2026-12-18 15:00:00.250", Announce::Every60, QTime(9, 0), true, true, true);
    // A backward jump: the current minute as usual.
    row("back to :15", "2026-12-17 14:20:00.250", "2026-12-17 14:15:00.250", Announce::Every15, none, true, true, false);
    row("back to alarm", "2026-12-17 14:20:00.250", "2026-12-17 14:05:00.250", Announce::Off, QTime(14, 5), true, false, true);
    // Minutes crossed backwards are not searched: 14:10 lies between 14:20 and 14:05, yet nothing
    // fires.
    row("back past alarm", "2026-12-17 14:20:00.250", "2026-12-17 14:05:00.250", Announce::Off, QTime(14, 10), true, false, false);
}

void TestMinuteTick::decisions()
{
    QFETCH(QDateTime, last);
    QFETCH(QDateTime, now);
    QFETCH(int, choice);
    QFETCH(QTime, alarm);
    QFETCH(bool, newMinute);
    QFETCH(bool, announce);
    QFETCH(bool, alarmDue);

    MinuteTicker ticker(last);
    // Ends the start-up first, or the tick below would be deferred. No alarm is passed, because
    // release() would sound one set for the minute of creation. Being still in that minute, it
    // reports no new one.
    QCOMPARE(ticker.release(last, Announce::Every15, std::nullopt).newMinute, false);
    const std::optional<QTime> a = alarm.isValid() ? std::optional(alarm) : std::nullopt;
    const TickDecision d = ticker.tick(now, Announce(choice), a);
    QCOMPARE(d.newMinute, newMinute);
    QCOMPARE(d.announce, announce);
    QCOMPARE(d.alarm, alarmDue);
    QCOMPARE(d.deferred, false);
    // The minute is now seen: a second tick in it decides nothing.
    const TickDecision again = ticker.tick(now.addMSecs(500), Announce(choice), a);
    // Half a second later is still the same minute in every row, since the latest tick is at
    // second 40.
    QVERIFY(!again.newMinute && !again.announce && !again.alarm);
}

// At release the minute of creation still counts for the alarm, unlike the minute last seen in a
// plain tick. It does not count for the announcement, which needs a minute begun since then.
void TestMinuteTick::startup_data()
{
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<QDateTime>("tick");     // invalid: no tick before start-up finished
    QTest::addColumn<QDateTime>("released");
    QTest::addColumn<bool>("announce");
    QTest::addColumn<bool>("alarmDue");
    // The alarm is set for 14:15 throughout.
    QTest::newRow("minute begins during start-up")
        << at("2026-12-17 14:14:58.000") << at("2026-12-17 14:15:00.250")
        << at("2026-12-17 14:15:03.000") << true << true;
    // The greeting stands for the announcement of the minute the window came
    // in, but an alarm for that minute still sounds once.
    QTest::newRow("created in the alarm minute")
        << at("2026-12-17 14:15:01.000") << QDateTime() << at("2026-12-17 14:15:06.000") << false
        << true;
    // The minute at release is 14:16, no quarter hour, so nothing is announced. The alarm of 14:15
    // is found by looking back to the creation, although the tick in between was held.
    QTest::newRow("created in the alarm minute, start-up ends after it")
        << at("2026-12-17 14:15:58.000") << at("2026-12-17 14:16:00.250")
        << at("2026-12-17 14:16:01.000") << false << true;
    // As above but with no tick during start-up: release() must find the missed minute by itself.
    QTest::newRow("created in the alarm minute, its tick late")
        << at("2026-12-17 14:15:58.000") << QDateTime() << at("2026-12-17 14:16:03.000") << false
        << true;
    // 14:15 was over before the ticker existed, so looking back stops short of it.
    QTest::newRow("created after the alarm minute")
        << at("2026-12-17 14:16:00.100") << QDateTime() << at("2026-12-17 14:16:05.000") << false
        << false;
}

void TestMinuteTick::startup()
{
    QFETCH(QDateTime, created);
    QFETCH(QDateTime, tick);
    QFETCH(QDateTime, released);
    QFETCH(bool, announce);
    QFETCH(bool, alarmDue);
    const std::optional<QTime> alarm = QTime(14, 15);

    MinuteTicker ticker(created);
    QVERIFY(!ticker.released());
    if (tick.isValid()) {
        const TickDecision held = ticker.tick(tick, Announce::Every15, alarm);
        // A held tick says that it was put off and decides nothing, but its minute is not lost: in
        // the first row release() announces 14:15 and sounds the alarm.
        QVERIFY(held.deferred);
        QVERIFY(!held.announce && !held.alarm);
    }
    const TickDecision d = ticker.release(released, Announce::Every15, alarm);
    QVERIFY(ticker.released());
    QCOMPARE(d.announce, announce);
    QCOMPARE(d.alarm, alarmDue);
    // A second tick in the same minute and the next minute are plain ticks:
    // the alarm minute is not seen again.
    const TickDecision again = ticker.tick(released.addMSecs(500), Announce::Every15, alarm);
    QVERIFY(!again.newMinute && !again.announce && !again.alarm);
    const TickDecision next = ticker.tick(released.addSecs(60), Announce::Every15, alarm);
    QVERIFY(next.newMinute);
    QVERIFY(!next.alarm);
}

void TestMinuteTick::everyMinuteOnce()
{
    // Ticks armed by msUntilNextMinute over a day see every minute exactly once
    // and announce 96 times at every 15 minutes.
    QDateTime now = at("2026-12-17 09:41:17.123");
    MinuteTicker ticker(now);
    ticker.release(now, Announce::Every15, std::nullopt);
    int minutes = 0, announcements = 0;
    QDateTime previous = now;
    for (int i = 0; i < 24 * 60; ++i) {
        // The first wait is 60250 - 17123 = 43127 ms and leads to 09:42:00.250; from there each
        // wait is 60000 ms.
        now = now.addMSecs(MinuteTicker::msUntilNextMinute(now));
        const TickDecision d = ticker.tick(now, Announce::Every15, std::nullopt);
        // A tick that came early would still be in the old minute and fail here.
        QVERIFY(d.newMinute);
        // Each tick lands in the minute after the one before.
        QCOMPARE(now.time().minute(), previous.addSecs(60).time().minute());
        minutes += d.newMinute;
        announcements += d.announce;
        previous = now;
    }
    QCOMPARE(minutes, 24 * 60);
    // Four quarter hours in each of 24 hours.
    QCOMPARE(announcements, 96);
}

void TestMinuteTick::summerTimeEnds()
{
    // The night the clocks go back in Berlin: 02:00-02:59 comes twice.
    const QTimeZone berlin("Europe/Berlin");
    // Skipping leaves the test before the environment is touched.
    if (!berlin.isValid())
        QSKIP("no time zone data");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again; setting the variable alone need not change the local
    // time.
    tzset();
    // Runs on every way out, also when a failed check returns early.
    const auto restore = qScopeGuard([] {
        qunsetenv("TZ");
        tzset();
    });
    // 01:50 comes only once that night, so the start is unambiguous. 140 ticks then lead through
    // both hours from 02:00 to 03:10 winter time.
    QDateTime now = QDateTime(QDate(2026, 10, 25), QTime(1, 50), berlin).toLocalTime();
    const QTime alarm(2, 40);
    MinuteTicker ticker(now);
    ticker.release(now, Announce::Every15, alarm);
    QStringList alarmsAt, announcedAt;
    for (int i = 0; i < 140; ++i) {
        now = now.addMSecs(MinuteTicker::msUntilNextMinute(now));
        const TickDecision d = ticker.tick(now, Announce::Every15, alarm);
        QVERIFY(d.newMinute);
        // The zone's abbreviation tells the two 02:40s apart.
        const QString at = now.toString(u"hh:mm t"_s);
        if (d.alarm)
            alarmsAt.append(at);
        if (d.announce)
            announcedAt.append(at);
    }
    // Each wall-clock minute as it comes, the repeated hour included, and never early.
    QCOMPARE(alarmsAt, (QStringList{u"02:40 CEST"_s, u"02:40 CET"_s}));
    // 02:00 to 02:45 twice, then 03:00.
    QCOMPARE(announcedAt.size(), 9);
    // Characters 3 and 4 of "02:45 CET" are the minutes.
    for (const QString &at : announcedAt)
        QCOMPARE(at.mid(3, 2).toInt() % 15, 0);
}

// The target is a quarter of a second into the next minute, so the wait is 60250 ms less the time
// already gone in this one: at 30.500 seconds, 60250 - 30500 = 29750. Exactly on the minute it is
// the full 60250, not 250.
void TestMinuteTick::msUntilNextMinute_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("ms");
    QTest::newRow("at the minute") << at("2026-12-17 14:15:00.000") << 60250;
    QTest::newRow("half way") << at("2026-12-17 14:15:30.500") << 29750;
    QTest::newRow("just before") << at("2026-12-17 14:15:59.999") << 251;
    QTest::newRow("just after a tick") << at("2026-12-17 14:15:00.250") << 60000;
}

void TestMinuteTick::msUntilNextMinute()
{
    QFETCH(QDateTime, now);
    QFETCH(int, ms);
    QCOMPARE(MinuteTicker::msUntilNextMinute(now), ms);
}

// Times are passed in and no event loop is needed, so there is no application object.
QTEST_APPLESS_MAIN(TestMinuteTick)
#include "tst_minutetick.moc"
