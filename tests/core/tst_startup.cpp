/*
 * Steps Startup through its timed phases with a clock that moves only when told to, from the
 * splash through the wait to a running or failed end. The clock windows are built on the services
 * of test::TestServices, so the slots can look into the settings, the dialogs shown and the
 * character's calls. After each step of the clock the event loop runs briefly in real time before
 * anything is checked. The splash window's look is tested on its own, without Startup.
 */
#include "core/startup.h"
#include "tests/support/services.h"

#include <QtTest>

using namespace horavox;
using namespace horavox::core;
using namespace Qt::StringLiterals;

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sequence_data();
    void sequence();
    void endDuringTheWaitSavesNothing_data();
    void endDuringTheWaitSavesNothing();
    void splashDesign();
};

void TestStartup::sequence_data()
{
    QTest::addColumn<bool>("characterThere");
    QTest::newRow("character loads") << true;
    QTest::newRow("character file missing") << false;
}

void TestStartup::sequence()
{
    QFETCH(bool, characterThere);
    test::TestServices t;
    // The binding refers to the members of t, so changes made through these names reach the
    // services the window uses.
    auto &[clock, settings, state, speaker, dialogs, agent, beeper, services] = t;
    settings.values = {{u"FormX"_s, u"1500"_s}, {u"FormY"_s, u"3000"_s}};
    if (!characterThere)
        agent.missingFiles = {u"merlin.acs"_s};
    Startup startup(clock, [&] { return new ClockWindow(services); });
    QSignalSpy finished(&startup, &Startup::finished);
    QSignalSpy failed(&startup, &Startup::failed);

    // Moves the test clock, then lets the event loop run for 60 real milliseconds so that queued
    // and deferred work is done before the checks.
    const auto after = [&](qint64 ms) {
        clock.advance(ms);
        QTest::qWait(60);
    };
    startup.start();
    QVERIFY(startup.splash());
    QVERIFY(startup.splash()->isVisible());
    QCOMPARE(startup.splash()->lblVersion()->text(), u"2.2.1"_s);
    // Each wait is one call when it ends: nothing wakes meanwhile.
    QCOMPARE(clock.pendingCalls(), 1);

    // One millisecond short of the 3000 ms splash time: the clock window must not exist yet.
    after(2999);
    QVERIFY(!startup.clockWindow());
    QCOMPARE(clock.pendingCalls(), 1);
    after(1);
    QPointer<ClockWindow> window = startup.clockWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(startup.splash()->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centres of rectangles are rounded to whole pixels, hence the tolerance of one.
    QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);
    QCOMPARE(startup.phase(), Startup::Phase::Waiting);
    QCOMPARE(clock.pendingCalls(), 1);

    // Again one short, this time of the 2000 ms wait: the window is still centred and not yet at
    // its saved place.
    after(1999);
    QCOMPARE(startup.phase(), Startup::Phase::Waiting);
    QVERIFY(qAbs(window->geometry().center().y() - screen.center().y()) <= 1);
    after(1);
    QVERIFY(!startup.splash());
    QCOMPARE(clock.pendingCalls(), 0);
    // The stored position is in units of 15 to the pixel: 1500 / 15 = 100 and 3000 / 15 = 200.
    QCOMPARE(window->pos(), QPoint(100, 200));
    QCOMPARE(finished.size(), characterThere ? 1 : 0);
    QCOMPARE(failed.size(), characterThere ? 0 : 1);
    QCOMPARE(startup.phase(), characterThere ? Startup::Phase::Running : Startup::Phase::Failed);
    QCOMPARE(dialogs.shown.size(), characterThere ? 0 : 1);
    // Nothing is saved by start-up itself.
    QCOMPARE(settings.values.size(), 2);

    // After a completed start closing does save, unlike closing during the wait.
    if (characterThere) {
        window->close();
        QTest::qWait(10);
        QVERIFY(!window);
        QCOMPARE(settings.values.value(u"StartupMessage"_s), u"Welcome to Horavox"_s);
    }
}

void TestStartup::endDuringTheWaitSavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("menu Exit") << u"mnu_exit"_s;
    // The window manager's close, or the session closing windows as it ends.
    QTest::newRow("window closed") << u"close"_s;
}

void TestStartup::endDuringTheWaitSavesNothing()
{
    QFETCH(QString, how);
    test::TestServices t;
    auto &[clock, settings, state, speaker, dialogs, agent, beeper, services] = t;
    settings.values = {{u"Announce"_s, u"30"_s}, {u"FormX"_s, u"1500"_s}, {u"FormY"_s, u"3000"_s}};
    const auto before = settings.values;
    Startup startup(clock, [&] { return new ClockWindow(services); });
    QSignalSpy finished(&startup, &Startup::finished);
    startup.start();
    clock.advance(Startup::kSplashMs);
    QTest::qWait(60);
    QPointer<ClockWindow> window = startup.clockWindow();
    QVERIFY(window);
    // 1000 ms into the wait, so its closing call is still pending when the window goes.
    clock.advance(1000);
    QTest::qWait(30);

    if (how == u"mnu_exit")
        window->menu().item(how)->trigger();
    else
        window->close();
    QTRY_VERIFY(!window);
    QCOMPARE(settings.values, before);
    // The splash goes with it at once, and the rest of start-up never runs.
    QTRY_VERIFY(!startup.splash());
    // Passes the moment at which the wait would have ended, to show that no leftover call goes
    // off.
    clock.advance(Startup::kWaitMs);
    QTest::qWait(60);
    QCOMPARE(finished.size(), 0);
    QVERIFY(agent.trace().isEmpty());
    QCOMPARE(settings.values, before);
}

void TestStartup::splashDesign()
{
    SplashWindow splash;
    QCOMPARE(splash.objectName(), u"frmSplash"_s);
    QCOMPARE(splash.size(), QSize(480, 271));
    // A label that is not found gives "<missing>", so the comparison fails with a readable text
    // instead of a null pointer crash.
    const auto text = [&](const char *name) {
        auto *l = splash.findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : u"<missing>"_s;
    };
    QCOMPARE(text("lblProductName"), u"UK Horavox"_s);
    QCOMPARE(text("lblPlatform"), u"For win 95/98"_s);
    QCOMPARE(text("lab_web"), u"visit the Horavox site at https://horavox.example.org/"_s);
    QVERIFY(splash.findChild<QLabel *>(u"imgLogo"_s));
    const QImage shot = splash.grab().toImage();
    // Halfway across the 480 pixel width and close to the top edge. grab() paints the widget
    // without it being shown.
    QCOMPARE(shot.pixelColor(240, 5), QColor(255, 0, 0));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
