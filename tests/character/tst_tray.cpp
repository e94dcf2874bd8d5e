/*
 * Drives a TrayIcon with real Qt menus but a hand-turned clock, and checks what each kind of click
 * does. TrayRig supplies a fresh window, menu tree, clock and tray, and counts how often the tray
 * asks for the time to be said. Opening the popup blocks in its own event loop, so whilePoppedUp
 * starts a polling timer first and does its checks from inside that loop. Clicks enter through
 * tray1_MouseUp, onActivated or the icon's activated signal, and the tests then look at the count,
 * the popup and which items are left disabled.
 */
#include "character/tray.h"
#include "core/menutree.h"
#include "tests/support/manualclock.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace horavox;
using character::TrayIcon;

namespace {
// Members are built in the order declared and destroyed in reverse. The tray takes the menu,
// window and clock, so it has to stay last: built after them and gone before them.
struct TrayRig
{
    TrayRig() { window.show(); }
    QWidget window;
    core::MenuTree menu{&window};
    test::ManualClock clock;
    int saytimes = 0;
    TrayIcon tray{menu, window, clock, [this] { ++saytimes; }};

    // Names come out in the order of menu.names(), so callers can compare the result with a fixed
    // list.
    QStringList disabled() const
    {
        QStringList names;
        for (const QString &name : menu.names())
            if (!menu.item(name)->isEnabled())
                names << name;
        return names;
    }
};

// Runs inspect on the popup once it is open; the popup must be closed by it.
// Returns whether a popup opened.
bool whilePoppedUp(const std::function<void(QMenu *)> &inspect, const std::function<void()> &open)
{
    // Everything here is captured by reference by the timer's lambda, which runs while open() is
    // still blocking, so these locals must outlive that call.
    bool seen = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        // A QPointer, because inspect may delete the popup; it then reads as null and the close
        // below is skipped.
        const QPointer<QMenu> popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        // Stopped before inspect runs: simulated input can process events, and another tick would
        // call inspect a second time.
        timer.stop();
        seen = true;
        inspect(popup);
        if (popup && popup->isVisible())
            popup->close();
    });
    timer.start();
    // A popup that never opens must not leave the timer running into another test.
    QTimer giveUp;
    // Stops only the polling, not a popup. If open() returns at once, both timers die with this
    // function anyway.
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &timer, &QTimer::stop);
    giveUp.start(2000);
    open();
    if (!seen)
        QTest::qWait(100);  // let a wrongly opened, non-blocking popup show
    // Catches a popup the timer did not handle, such as one that is not a QMenu. It counts as
    // opened and is closed so that the next test starts without it.
    if (auto *late = QApplication::activePopupWidget()) {
        seen = true;
        late->close();
    }
    return seen;
}
} // namespace

class TestTray : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setUp();
    void rightClickPopsUpWithTrayItemsDisabled_data();
    void rightClickPopsUpWithTrayItemsDisabled();
    void choiceRunsBeforeItemsComeBack();
    void windowGoesWhilePoppedUp();
    void otherButtonsOpenNothing_data();
    void otherButtonsOpenNothing();
    void doubleClicks_data();
    void doubleClicks();
};

// Qt Test gives no special meaning to this name (its hooks are init and initTestCase), so it runs
// once as an ordinary test, not before each of the others.
void TestTray::setUp()
{
    TrayRig rig;
    QCOMPARE(rig.tray.icon().toolTip(),
             u"Double click to say time, Right click for options - Horavox"_qs);
    QVERIFY(!rig.tray.icon().icon().isNull());
    // The host must never own the menu: the tray rules would be lost.
    QCOMPARE(rig.tray.icon().contextMenu(), nullptr);
    // The popup's right edge goes to the pointer and its top stays level with it: 700 - 180 = 520,
    // and y remains 500.
    QCOMPARE(TrayIcon::popupPosition(QPoint(700, 500), QSize(180, 300)), QPoint(520, 500));
    // What the tray host reports reaches the handlers.
    Q_EMIT rig.tray.icon().activated(QSystemTrayIcon::DoubleClick);
    // Compared with no event loop in between, so the handler must run inside the emit.
    QCOMPARE(rig.saytimes, 1);
}

void TestTray::rightClickPopsUpWithTrayItemsDisabled_data()
{
    QTest::addColumn<bool>("clickOutside");  // else Escape
    QTest::newRow("Escape") << false;
    QTest::newRow("click outside") << true;
}

void TestTray::rightClickPopsUpWithTrayItemsDisabled()
{
    QFETCH(bool, clickOutside);
    TrayRig rig;
    int chosen = 0;
    // Counts every command of the tree, so closing the popup by either route can be shown to
    // trigger none.
    for (const QString &name : rig.menu.names())
        connect(rig.menu.item(name), &QAction::triggered, this, [&] { ++chosen; });
    const QPoint pointer(600, 150);
    QStringList disabledWhileOpen;
    QPoint openedAt;
    QMenu *opened = nullptr;

    const bool seen = whilePoppedUp(
        [&](QMenu *popup) {
            opened = popup;
            openedAt = popup->pos();
            disabledWhileOpen = rig.disabled();
            if (clickOutside)
                QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-20, -20));
            else
                QTest::keyClick(popup, Qt::Key_Escape);
            // Inside a lambda QVERIFY returns only from the lambda. The failure is still recorded,
            // and whilePoppedUp then closes the popup.
            QVERIFY(!popup->isVisible());
        },
        [&] { rig.tray.tray1_MouseUp(Qt::RightButton, pointer); });

    QVERIFY(seen);
    // The tray must show the tree's own popup, not a copy of it.
    QCOMPARE(opened, rig.menu.popup());
    QCOMPARE(disabledWhileOpen, (QStringList{u"mnu_fun"_qs, u"hyp90"_qs, u"mnu_exit"_qs}));
    // Right edge at the pointer.
    QCOMPARE(openedAt.x(), pointer.x() - rig.menu.popup()->sizeHint().width());
    // Closed without a command; everything is enabled again.
    QCOMPARE(chosen, 0);
    QVERIFY(rig.disabled().isEmpty());
}

// The chosen command has to run while the three tray items are still disabled. Were they enabled
// first, the list recorded in the handler would be empty.
void TestTray::choiceRunsBeforeItemsComeBack()
{
    TrayRig rig;
    QAction *about = rig.menu.item(u"mnu_about"_qs);
    int ran = 0;
    QStringList disabledInHandler;
    connect(about, &QAction::triggered, this, [&] {
        ++ran;
        disabledInHandler = rig.disabled();
    });

    const bool seen = whilePoppedUp(
        [&](QMenu *popup) {
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(about).center());
        },
        [&] { rig.tray.onActivated(QSystemTrayIcon::Context); });

    QVERIFY(seen);
    QCOMPARE(ran, 1);
    QCOMPARE(disabledInHandler, (QStringList{u"mnu_fun"_qs, u"hyp90"_qs, u"mnu_exit"_qs}));
    QVERIFY(rig.disabled().isEmpty());
}

void TestTray::windowGoesWhilePoppedUp()
{
    // As when the session ends with the tray popup open: the window and
    // everything on it are deleted inside the popup's event loop.
    auto *window = new QWidget;
    auto *menu = new core::MenuTree(window);
    test::ManualClock clock;
    auto *tray = new TrayIcon(*menu, *window, clock, {}, window);
    // The tray is a child of the window and dies with it, while tray1_MouseUp is still on the
    // stack. This pointer shows that it is really gone; the clock is a local and outlives both.
    const QPointer<TrayIcon> alive(tray);
    const bool seen = whilePoppedUp([&](QMenu *) { delete window; },
                                    [&] { tray->tray1_MouseUp(Qt::RightButton, QPoint(400, 300)); });
    QVERIFY(seen);
    QVERIFY(!alive);
}

void TestTray::otherButtonsOpenNothing_data()
{
    QTest::addColumn<int>("reason");
    QTest::newRow("left") << int(QSystemTrayIcon::Trigger);
    QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick);
}

void TestTray::otherButtonsOpenNothing()
{
    QFETCH(int, reason);
    TrayRig rig;
    // Disabled by hand, so the last check shows that the handler enables the items even when no
    // popup opens.
    rig.menu.item(u"mnu_exit"_qs)->setEnabled(false);
    const bool seen = whilePoppedUp([](QMenu *) {}, [&] {
        rig.tray.onActivated(QSystemTrayIcon::ActivationReason(reason));
    });
    QVERIFY(!seen);
    QCOMPARE(rig.saytimes, 0);
    // Whatever the button, the tray items are enabled afterwards.
    QVERIFY(rig.disabled().isEmpty());
}

void TestTray::doubleClicks_data()
{
    // Each step: a reason, then the milliseconds until the next step.
    QTest::addColumn<QList<int>>("reasons");
    // Needs one entry per reason, since doubleClicks indexes both lists together. The last gap has
    // no step after it, hence 0.
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<int>("saytimes");
    const int t = QSystemTrayIcon::Trigger;
    const int d = QSystemTrayIcon::DoubleClick;
    QTest::newRow("double click") << QList<int>{d} << QList<int>{0} << 1;
    // The two reports are one double click, so the time is said once, not twice.
    QTest::newRow("click then double click (X11 tray)") << QList<int>{t, d} << QList<int>{100, 0}
                                                        << 1;
    QTest::newRow("two quick clicks (StatusNotifier tray)") << QList<int>{t, t}
                                                            << QList<int>{100, 0} << 1;
    QTest::newRow("two slow clicks") << QList<int>{t, t} << QList<int>{1000, 0} << 0;
    // Clicks at 0, 100 and 200 ms: the first two make a pair and use each other up, so the third
    // has no partner and the count stays 1.
    QTest::newRow("a third click starts afresh") << QList<int>{t, t, t}
                                                 << QList<int>{100, 100, 0} << 1;
    // The double click at 100 ms must also forget the click at 0, or the one at 200 ms could pair
    // with it.
    QTest::newRow("click after a double click") << QList<int>{t, d, t}
                                                << QList<int>{100, 100, 0} << 1;
    // Middle clicks always come one by one.
    const int m = QSystemTrayIcon::MiddleClick;
    QTest::newRow("two quick middle clicks") << QList<int>{m, m} << QList<int>{100, 0} << 1;
    QTest::newRow("two slow middle clicks") << QList<int>{m, m} << QList<int>{1000, 0} << 0;
    QTest::newRow("three middle clicks") << QList<int>{m, m, m} << QList<int>{100, 100, 0} << 1;
    // Quick clicks pair only when they come from the same button.
    QTest::newRow("left then middle") << QList<int>{t, m} << QList<int>{100, 0} << 0;
    QTest::newRow("middle then left") << QList<int>{m, t} << QList<int>{100, 0} << 0;
}

void TestTray::doubleClicks()
{
    QFETCH(QList<int>, reasons);
    QFETCH(QList<int>, gaps);
    QFETCH(int, saytimes);
    TrayRig rig;
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        rig.tray.onActivated(QSystemTrayIcon::ActivationReason(reasons[i]));
        // Moves the manual clock without real waiting, so a 1000 ms gap costs no test time.
        rig.clock.advance(gaps[i]);
    }
    QCOMPARE(rig.saytimes, saytimes);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
