// The clock's state model on its own, without a window: what it restores,
// what changing it announces, and the bytes it saves.
#include "core/clockstate.h"
#include "core/twips.h"
#include "core/settingsstore.h"
#include "tests/support/memorysettingsstore.h"

#include <QtTest>

#include <climits>
#include <cmath>

using namespace horavox::core;
using namespace Qt::StringLiterals;

namespace {
// Odd stored values: an unknown announce choice, empty captions, a colour that
// is no number, a hide flag in capitals, a position between pixels.
const QByteArray kOddFile = "[Data]\nAnnounce=45\nQuietTime=\nAlarmTime=\nAlarmMessage=\n"
                            "ForeColour=junk\nBackColour=255\ncharhide=TRUE\nFormX=12.5\n"
                            "FormY=-30\nLastCharacter=Merlin\nUserName=Ann\n"
                            "StartupMessage=old\nExtra=kept\n";
} // namespace

class TestClockState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void savedBytes_data();
    void savedBytes();
    void restoreReadsItsKeys();
    void changedOncePerChange();
    void twipsClampInsteadOfOverflowing_data();
    void twipsClampInsteadOfOverflowing();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestClockState::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before the first QSettings: it reads the folder once per process.
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    m_file = m_dir.path() + u"/Horavox/Horavox.conf"_s;
}

void TestClockState::savedBytes_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<QByteArray>("expected");
    // The keys stay where the file had them and values are written as they
    // are (commas and quotes included); what the file had besides is kept.
    QTest::newRow("restored and saved unchanged")
        << false
        << QByteArray("[Data]\nAnnounce=15\nQuietTime=Sleep time 23 to 07\nAlarmTime=Alarm not set\n"
                      "AlarmMessage=Alarm message = Wakeup, your alarm is going off, wake up now!\n"
                      "ForeColour=-2147483640\nBackColour=255\ncharhide=True\nFormX=15\n"
                      "FormY=-30\nLastCharacter=Merlin\nUserName=Ann\n"
                      "StartupMessage=Welcome to Horavox\nExtra=kept\n");
    QTest::newRow("every field changed")
        << true
        << QByteArray("[Data]\nAnnounce=60\nQuietTime=Sleep time  9 to 17\nAlarmTime=Alarm set for  7:05\n"
                      "AlarmMessage=Alarm message = Tea & cake, \"now\"\n"
                      "ForeColour=197121\nBackColour=255\ncharhide=False\nFormX=2100\n"
                      "FormY=900\nLastCharacter=Merlin\nUserName=Ann\n"
                      "StartupMessage=Welcome to Horavox\nExtra=kept\n");
}

void TestClockState::savedBytes()
{
    QFETCH(bool, change);
    QFETCH(QByteArray, expected);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
    {
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kOddFile);
    }
    {
        FileSettingsStore store;
        ClockState state;
        state.restoreAtCreation(store);
        state.restoreAtStartup(store, QSizeF(19200, 14400));
        state.restoreHideAfterTalking(store);
        QCOMPARE(state.position(), QPointF(12.5, -30));
        if (change) {
            state.setAnnounce(Announce::Every60);
            state.setAlarmCaption(u"Alarm set for  7:05"_s);
            state.setAlarmMessageCaption(u"Alarm message = Tea & cake, \"now\""_s);
            state.setSilenceCaption(u"Sleep time  9 to 17"_s);
            state.setHideAfterTalking(false);
            QVERIFY(state.setForeColour(colourValue(QColor(1, 2, 3))));
            state.setPosition(QPointF(2100, 900));
        } else {
            // The window stands on whole pixels: 12.5 twips puts it at pixel 1.
            state.setPosition(QPointF(15, -30));
        }
        state.save(store);
        QVERIFY(store.sync());
    }
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);
}

void TestClockState::restoreReadsItsKeys()
{
    horavox::test::MemorySettingsStore store;
    store.values = {{u"Announce"_s, u"30"_s},         {u"AlarmTime"_s, u"Alarm set for 7:5"_s},
                    {u"QuietTime"_s, u"Sleep time 9 to 17"_s}, {u"ForeColour"_s, u"-2147483641"_s},
                    {u"BackColour"_s, u"16777216"_s}, {u"charhide"_s, u"yes"_s},
                    {u"FormX"_s, u"20000"_s},         {u"FormY"_s, u"1.5e3"_s}};
    ClockState state;
    QSignalSpy changed(&state, &ClockState::changed);
    state.restoreAtCreation(store);
    QCOMPARE(changed.size(), 1);
    // Nothing of the start-up restore yet.
    QCOMPARE(state.announce(), Announce::None);
    QCOMPARE(state.alarmCaption(), u"Alarm set for 7:5"_s);
    QCOMPARE(state.alarmMessageCaption(),
             u"Alarm message = Wakeup, your alarm is going off, wake up now!"_s);
    QCOMPARE(state.silenceCaption(), u"Sleep time 9 to 17"_s);
    QCOMPARE(state.foreColour(), systemColour(7));
    // Out of range: the initial colour stays.
    QCOMPARE(state.backColour(), kWindowColour);
    QVERIFY(!state.hideAfterTalking());

    state.restoreAtStartup(store, QSizeF(19200, 14400));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(state.announce(), Announce::Every30);
    // Beyond the screen's width: back to 0.
    QCOMPARE(state.position(), QPointF(0, 1500));

    // A stored choice that is none of the four leaves the one there is.
    store.values.insert(u"Announce"_s, u"45"_s);
    state.restoreAtStartup(store, QSizeF(19200, 14400));
    QCOMPARE(state.announce(), Announce::Every30);
}

void TestClockState::changedOncePerChange()
{
    ClockState state;
    QSignalSpy changed(&state, &ClockState::changed);
    const QList<std::function<void()>> changes{
        [&] { state.setAnnounce(Announce::Off); },
        [&] { state.setAlarmCaption(u"Alarm set for 14:30"_s); },
        [&] { state.setAlarmMessageCaption(u"Alarm message = up"_s); },
        [&] { state.setSilenceCaption(u"Sleep time 23 to 07"_s); },
        [&] { state.setHideAfterTalking(true); },
        [&] { state.setForeColour(255); },
        [&] { state.setBackColour(0); },
        [&] { state.setPosition(QPointF(30, 45)); },
    };
    for (qsizetype i = 0; i < changes.size(); ++i) {
        changes[i]();
        QCOMPARE(changed.size(), i + 1);
        // The same value again is no change.
        changes[i]();
        QCOMPARE(changed.size(), i + 1);
    }
    // A value that is no colour is refused.
    QVERIFY(!state.setForeColour(0x01000000));
    QVERIFY(!state.setBackColour(systemColour(200)));
    QCOMPARE(state.foreColour(), 255);
    QCOMPARE(state.backColour(), 0);
    QCOMPARE(changed.size(), changes.size());
}

// A stored position can be any number; converting it never overflows.
void TestClockState::twipsClampInsteadOfOverflowing_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("back");     // toTwips(pixels)
    QTest::newRow("ordinary") << -1500.0 << -100 << -1500;
    QTest::newRow("far up") << -1e10 << -kMaxPixelCoordinate << -kMaxPixelCoordinate * 15;
    QTest::newRow("far down") << 1e300 << kMaxPixelCoordinate << kMaxPixelCoordinate * 15;
    QTest::newRow("not a number") << std::nan("") << 0 << 0;
}

void TestClockState::twipsClampInsteadOfOverflowing()
{
    QFETCH(double, twips);
    QFETCH(int, pixels);
    QFETCH(int, back);
    QCOMPARE(toPixels(twips), pixels);
    QCOMPARE(toTwips(toPixels(twips)), back);
    QCOMPARE(toTwips(QPoint(-666666667, 666666667)), QPoint(INT_MIN, INT_MAX));
}

QTEST_MAIN(TestClockState)
#include "tst_clockstate.moc"
