/*
 * Checks how the host brings a character to the clock window, moves it, answers the commands
 * chosen from it and reacts when it cannot be brought in. Each test builds its own HostRig, acts
 * through the host or the window's menu, then compares the calls recorded by the rig's agent, the
 * dialogs asked for and the stored settings with what is expected. An action that needs a
 * character requires it to be loaded or set first, and the order of calls counts wherever whole
 * traces are compared. The tests share no state but a temporary data folder, named in the
 * environment before they run.
 */
#include "core/productinfo.h"
#include "rig.h"

#include <QTemporaryDir>
#include <QTest>
#include <QScreen>
#include <QGuiApplication>

using namespace horavox;
using test::charactersetLines;
using test::HostRig;
using test::line;
using test::sayLines;

namespace {
const QString kMerlin = QStringLiteral("Merlin");
const QString kQuiet = QStringLiteral("Sleep time 09 to 17");  // the rig's clock says 12:00
} // namespace

class TestHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void characterset_data();
    void characterset();
    void charactersetLeftOfTheWindow();
    void bringToThisWindowBringsAnOffScreenClockBack_data();
    void bringToThisWindowBringsAnOffScreenClockBack();
    void charactersetFailsDuringStartup();
    void charactersetFailsAfterStartup();
    void genieMove_data();
    void genieMove();
    void hideToggles();
    void commands_data();
    void commands();
    void commandArrivesFromTheCharacter();
    void exitCommandBeforeStartupSavesNothing();
    void unknownCommandsDoNothing_data();
    void unknownCommandsDoNothing();

private:
    // Belongs to the test object, so the folder lasts through all the tests and is removed with
    // the object. commands() expects the file dialog to start inside it.
    QTemporaryDir m_data;
};

// Qt Test calls this once before the other slots, and a failed check here keeps them from running.
// The variable has to be set before the host looks up the data folder, or the tests would create
// folders in the real home of whoever runs them.
void TestHost::initTestCase()
{
    // "Change This Character" creates the user's character folder.
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
}

// The greeting changes on the exact second: 11:59:59 is still morning and 12:00:00 already
// afternoon, 16:59:59 still afternoon and 17:00:00 evening, while midnight counts as morning. The
// last rows use a null name, which must come out as "Nobody".
void TestHost::characterset_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("userName");  // null: none stored
    QTest::addColumn<bool>("hide");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("greeting");

    QTest::newRow("11:59:59") << QTime(11, 59, 59) << u"Ann"_qs << false << false
                              << u"good morning, Ann"_qs;
    QTest::newRow("12:00:00") << QTime(12, 0, 0) << u"Ann"_qs << false << false
                              << u"good afternoon, Ann"_qs;
    QTest::newRow("16:59:59") << QTime(16, 59, 59) << u"Ann"_qs << false << false
                              << u"good afternoon, Ann"_qs;
    QTest::newRow("17:00:00") << QTime(17, 0, 0) << u"Ann"_qs << false << false
                              << u"good evening, Ann"_qs;
    QTest::newRow("00:00:00") << QTime(0, 0, 0) << u"Ann"_qs << false << false
                              << u"good morning, Ann"_qs;
    QTest::newRow("no name stored") << QTime(9, 30) << QString() << false << false
                                    << u"good morning, Nobody"_qs;
    QTest::newRow("hidden after arriving") << QTime(20, 0) << QString() << true << false
                                           << u"good evening, Nobody"_qs;
    // 12:00 lies within 09 to 17, yet the expected trace is the same as without quiet hours: the
    // greeting on arrival is spoken regardless.
    QTest::newRow("during quiet hours") << QTime(12, 0) << QString() << false << true
                                        << u"good afternoon, Nobody"_qs;
}

void TestHost::characterset()
{
    QFETCH(QTime, time);
    QFETCH(QString, userName);
    QFETCH(bool, hide);
    QFETCH(bool, quiet);
    QFETCH(QString, greeting);

    HostRig rig;
    rig.clock.setNow(QDateTime(QDate(2026, 12, 17), time));
    // Tests for null, not for empty, so these rows leave the UserName key out of the settings
    // altogether.
    if (!userName.isNull())
        rig.settings.values.insert(u"UserName"_qs, userName);
    rig.state.setHideAfterTalking(hide);
    if (quiet)
        rig.state.setSilenceCaption(kQuiet);
    // characterset() works on a character that is already loaded. Clearing the trace afterwards
    // drops the Load call, so that the comparison below starts with what characterset() itself
    // did.
    QVERIFY(rig.agent.Characters().Load(kMerlin, u"Merlin.acs"_qs));
    rig.agent.clear();

    QVERIFY(rig.host.characterset(kMerlin));
    // Show, greeting, walk, then hide when asked; no gesture with the greeting.
    QCOMPARE(rig.agent.trace(), charactersetLines(kMerlin, greeting, 188, 120, hide));
    // The speaker must hold the very object the agent lists under this name, since later speech
    // goes through it.
    QCOMPARE(rig.speaker.currentcharacter(), rig.agent.Characters().Item(kMerlin));
    QCOMPARE(rig.window.menu().caption(u"mnu_default"_qs),
             u"Merlin - Click to load a new one"_qs);
    QVERIFY(rig.dialogs.shown.isEmpty());
    QCOMPARE(rig.ended, 0);
}

// The window's left edge at 700 pixels is 700 * 15 = 10500 twips. The expected x of 583 is less
// than 700, which shows that the character went to the left side. Only the target of the move
// matters here, so the rest of the trace is not compared.
void TestHost::charactersetLeftOfTheWindow()
{
    HostRig rig;
    rig.window.move(700, 200);  // L = 10500: no room on the right
    QVERIFY(rig.agent.Characters().Load(kMerlin, u"Merlin.acs"_qs));
    rig.agent.clear();
    QVERIFY(rig.host.characterset(kMerlin));
    QVERIFY(rig.agent.trace().contains(line(kMerlin, "MoveTo", {583, 120})));
}

void TestHost::charactersetFailsDuringStartup()
{
    HostRig rig;
    rig.settings.values.insert(u"Announce"_qs, u"45"_qs);
    // A copy of the whole map, so that a changed, added or removed key would all show in the
    // comparison at the end.
    const auto before = rig.settings.values;

    QVERIFY(!rig.host.characterset(u"Peedy"_qs));  // nothing loaded under that name
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QCOMPARE(rig.dialogs.shown[0].kind, u"message"_qs);
    QCOMPARE(rig.dialogs.shown[0].title, u"Horavox"_qs);
    QCOMPARE(rig.dialogs.shown[0].text,
             u"Oh dear, there seems to be a problem with Ms Agent. YOU MUST HAVE MsAGENT "
             "installed before Horavox will work. Please goto "_qs
                 + core::webPage() + u" and Download MsAgent and all the required components"_qs);
    QCOMPARE(rig.window.menu().caption(u"mnu_default"_qs), u"Choose my own"_qs);
    // Looks for speech alone: a failed change must not greet, whatever other calls it may have
    // recorded.
    QVERIFY(rig.agent.trace().filter(u" Speak "_qs).isEmpty());
    // Start-up itself ends the program; nothing is saved.
    QCOMPARE(rig.ended, 0);
    QCOMPARE(rig.settings.values, before);
}

// The same failure as in charactersetFailsDuringStartup(), but once start-up is finished the host
// itself has to save and end the program. The setter is installed before checkboxes(), so that a
// character the window asks for during start-up goes through the host.
void TestHost::charactersetFailsAfterStartup()
{
    HostRig rig;
    rig.window.setCharacterSetter([&rig](const QString &name) { return rig.host.characterset(name); });
    QVERIFY(rig.window.checkboxes());
    QVERIFY(rig.window.startupFinished());
    rig.window.menu().item(u"ev30"_qs)->trigger();
    // Empties the store after the menu choice. The "30" found below can then come only from the
    // save made on failure, not from anything written earlier.
    rig.settings.values.clear();

    QVERIFY(!rig.host.characterset(u"Peedy"_qs));
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QVERIFY(rig.dialogs.shown[0].text.startsWith(u"Oh dear"_qs));
    // The run's changes are saved, then the program ends.
    QCOMPARE(rig.settings.values.value(u"Announce"_qs), u"30"_qs);
    QCOMPARE(rig.ended, 1);
}

// All four rows expect one and the same trace. Quiet hours and a minimized window make no
// difference here, unlike the "default, minimized" command in commands_data(), where the character
// refuses to move.
void TestHost::genieMove_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("minimized");
    QTest::newRow("GenieMove") << false << false << false;
    QTest::newRow("Bring to this window") << true << false << false;
    QTest::newRow("Bring to this window, quiet hours") << true << true << false;
    QTest::newRow("Bring to this window, minimized") << true << false << true;
}

void TestHost::genieMove()
{
    QFETCH(bool, fromMenu);
    QFETCH(bool, quiet);
    QFETCH(bool, minimized);
    HostRig rig;
    QVERIFY(rig.setCharacter(kMerlin));
    // Switched on to show that this move ignores it: with the flag set, a Hide call at the end
    // would break the comparison.
    rig.state.setHideAfterTalking(true);
    if (quiet)
        rig.state.setSilenceCaption(kQuiet);
    if (minimized)
        rig.window.showMinimized();

    if (fromMenu)
        rig.window.menu().item(u"mnu_movehome"_qs)->trigger();
    else
        rig.host.GenieMove();
    // No stop, no show, no hide, no quiet-hours test.
    QCOMPARE(rig.agent.trace(),
             (QStringList{line(kMerlin, "MoveTo", {188, 120}),
                          line(kMerlin, "Speak", {u"Okay, i am home!"_qs}),
                          line(kMerlin, "Play", {u"pleased"_qs})}));
}

// The flag in the state and the check mark in the menu are two separate values that must change
// together, so both are read after each click. The second click proves that the item toggles
// instead of just switching on.
void TestHost::hideToggles()
{
    HostRig rig;
    QAction *item = rig.window.menu().item(u"mnu_hide"_qs);
    QVERIFY(!rig.state.hideAfterTalking());
    item->trigger();
    QVERIFY(rig.state.hideAfterTalking());
    QVERIFY(rig.window.menu().isChecked(u"mnu_hide"_qs));
    item->trigger();
    QVERIFY(!rig.state.hideAfterTalking());
    QVERIFY(!rig.window.menu().isChecked(u"mnu_hide"_qs));
    // Nothing saved, nothing shown or hidden now.
    QVERIFY(rig.settings.values.isEmpty());
    QVERIFY(rig.agent.trace().isEmpty());
}

// Ten commands run twice, with and without quiet hours, and one more row covers the date format,
// 21 rows in all. Apart from the minimized case, each command first stops whatever the character
// is doing, so its trace begins with Stop.
void TestHost::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("effect");  // "sheet", "dialog", "closed" or empty

    const QDate dec17(2026, 12, 17);
    const QString stop = line(kMerlin, "Stop");
    const QStringList home{stop, line(kMerlin, "MoveTo", {188, 120}),
                           line(kMerlin, "Speak", {u"Okay, i am home!"_qs}),
                           line(kMerlin, "Play", {u"pleased"_qs})};
    const QString future =
        u"Well, you will be able to set multiple alarms, with different messages. Also, you "
        "will be able to use more than one character with Horavox soon"_qs;
    const QString intro = u"Hello, my name is Merlin. A test character called Merlin."_qs;
    const QString invisible = u"How can I move to an invisible window!"_qs;

    for (bool quiet : {false, true}) {
        // Adds the suffix so that the two passes of the loop get distinct row names, such as
        // "Date" and "Date, quiet hours"; a failure then tells which pass it came from.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s%s", name, quiet ? ", quiet hours" : "");
        };
        // Expected trace of a command that answers in speech: in quiet hours the Stop remains and
        // the speech is dropped.
        const auto spoken = [&](const QString &text) {
            return quiet ? QStringList{stop} : QStringList{stop} + sayLines(kMerlin, text);
        };
        row("Future") << u"Future"_qs << false << quiet << dec17 << spoken(future) << QString();
        row("Stop") << u"Stop"_qs << false << quiet << dec17 << QStringList{stop} << QString();
        // Uses the fixed list and not spoken(), because the walk home and its sentence happen in
        // quiet hours too.
        row("default") << u"default"_qs << false << quiet << dec17 << home << QString();
        // The one case without a Stop. In quiet hours the refusal is not spoken either, which
        // leaves an empty trace.
        row("default, minimized")
            << u"default"_qs << true << quiet << dec17
            << (quiet ? QStringList{} : sayLines(kMerlin, invisible)) << QString();
        // The sheet belongs to the agent control and not to the character, hence "Agent1" as the
        // name in the recorded line.
        row("Properties") << u"Properties"_qs << false << quiet << dec17
                          << QStringList{stop, line(u"Agent1"_qs, "PropertySheet", {true})}
                          << u"sheet"_qs;
        row("Introduce") << u"Introduce"_qs << false << quiet << dec17 << spoken(intro)
                         << QString();
        row("Date") << u"Date"_qs << false << quiet << dec17
                    << spoken(u"The date is Thursday December 17, 2026."_qs) << QString();
        row("Shut") << u"Shut"_qs << false << quiet << dec17
                    << spoken(u"No, you shut up."_qs) << QString();
        row("Changechar") << u"Changechar"_qs << false << quiet << dec17 << QStringList{stop}
                          << u"dialog"_qs;
        row("exit") << u"exit"_qs << false << quiet << dec17 << QStringList{stop}
                    << u"closed"_qs;
    }
    // Fixes the two-digit day: the 5th is read as "January 05", which a date in the middle of the
    // month could not show.
    QTest::newRow("Date, early in the month")
        << u"Date"_qs << false << false << QDate(2027, 1, 5)
        << QStringList{stop} + sayLines(kMerlin, u"The date is Tuesday January 05, 2027."_qs)
        << QString();
}

void TestHost::commands()
{
    QFETCH(QString, command);
    QFETCH(bool, minimized);
    QFETCH(bool, quiet);
    QFETCH(QDate, date);
    QFETCH(QStringList, expected);
    QFETCH(QString, effect);

    HostRig rig;
    // Noon falls within the quiet span of 09 to 17, so whether the caption is set below decides
    // alone if the command runs in quiet hours.
    rig.clock.setNow(QDateTime(date, QTime(12, 0)));
    QVERIFY(rig.setCharacter(kMerlin));
    if (quiet)
        rig.state.setSilenceCaption(kQuiet);
    if (minimized)
        rig.window.showMinimized();
    bool unloaded = false;
    // Sender and receiver live in one thread, so the lambda runs while the signal is being emitted
    // and the flag can be read straight after the command.
    connect(&rig.window, &core::ClockWindow::unloaded, this, [&] { unloaded = true; });

    rig.host.Agent1_Command(agent::UserInput{command});

    QCOMPARE(rig.agent.trace(), expected);
    QCOMPARE(rig.agent.propertySheetShown, effect == u"sheet"_qs ? 1 : 0);
    // The test for an empty list comes first and guards the access to shown[0]; most rows show no
    // dialog at all.
    const bool asked = !rig.dialogs.shown.isEmpty() && rig.dialogs.shown[0].kind == u"file"_qs;
    QCOMPARE(asked, effect == u"dialog"_qs);
    if (asked)
        QCOMPARE(rig.dialogs.shown[0].text, m_data.filePath(u"Horavox/characters"_qs));
    QCOMPARE(unloaded, effect == u"closed"_qs);
    // Qt counts a minimized widget as visible, so this holds for the minimized rows as well and
    // fails only for a window that was closed or hidden.
    QCOMPARE(rig.window.isVisible(), effect != u"closed"_qs);
    // The character stays: a cancelled dialog changes nothing.
    QCOMPARE(rig.speaker.currentcharacter(), rig.agent.Characters().Item(kMerlin));
}

// commands() calls Agent1_Command directly. Here the choice is made at the character, so a missing
// connection between the character and the host would show. QTRY_COMPARE keeps the event loop
// running until the trace matches or its time is up, which allows for delivery through the event
// queue.
void TestHost::commandArrivesFromTheCharacter()
{
    HostRig rig;
    QVERIFY(rig.setCharacter(kMerlin));
    rig.agent.recording(kMerlin)->choose(u"Shut"_qs);
    const QStringList expected =
        QStringList{line(kMerlin, "Stop")} + sayLines(kMerlin, u"No, you shut up."_qs);
    QTRY_COMPARE(rig.agent.trace(), expected);
}

void TestHost::exitCommandBeforeStartupSavesNothing()
{
    HostRig rig;
    // Seeded with values for the window's place and the announcing, so that an exit that saved the
    // current ones over them would be noticed.
    rig.settings.values = {{u"Announce"_qs, u"30"_qs}, {u"FormX"_qs, u"1500"_qs},
                           {u"FormY"_qs, u"3000"_qs}};
    const auto before = rig.settings.values;
    QVERIFY(rig.setCharacter(kMerlin));
    // The condition the test depends on: setting a character through the rig does not finish
    // start-up. If it did, the exit below would be the other case.
    QVERIFY(!rig.window.startupFinished());
    rig.host.Agent1_Command(agent::UserInput{u"exit"_qs});
    QVERIFY(!rig.window.isVisible());
    QCOMPARE(rig.settings.values, before);
}

void TestHost::unknownCommandsDoNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("letter case counts") << u"Exit"_qs;
    QTest::newRow("caption, not name") << u"Shut Up"_qs;
    QTest::newRow("empty") << QString();
}

void TestHost::unknownCommandsDoNothing()
{
    QFETCH(QString, command);
    HostRig rig;
    QVERIFY(rig.setCharacter(kMerlin));
    rig.host.Agent1_Command(agent::UserInput{command});
    // Not even a Stop is recorded, so an unknown name leaves whatever the character is doing
    // undisturbed, unlike the known commands.
    QVERIFY(rig.agent.trace().isEmpty());
    QVERIFY(rig.window.isVisible());
}

// A stored FormX of -15000 puts the clock at (-1000, y), off every screen:
// "Bring to this window" brings it back onto the screen, then the character
// beside it. A clock still partly on the screen stays where it is.
void TestHost::bringToThisWindowBringsAnOffScreenClockBack_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("after");
    // Both coordinates are brought to 0, which expects the usable area of the primary screen to
    // begin at the origin.
    QTest::newRow("off the top left") << QPoint(-1000, -1000) << QPoint(0, 0);
    // The final x depends on the screen and on the width of the window's frame, so the -1 is only
    // a mark that the test replaces; y stays at 300.
    QTest::newRow("off the right") << QPoint(5000, 300) << QPoint(-1, 300);   // -1: right edge
    QTest::newRow("partly on the screen") << QPoint(-50, 10) << QPoint(-50, 10);
}

void TestHost::bringToThisWindowBringsAnOffScreenClockBack()
{
    QFETCH(QPoint, at);
    QFETCH(QPoint, after);
    HostRig rig;
    QVERIFY(rig.setCharacter(u"Merlin"_qs));
    rig.window.show();
    rig.window.move(at);
    rig.window.menu().item(u"mnu_movehome"_qs)->trigger();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Also looks at the starting x, because the partly visible row has a genuine negative result
    // of -50. QRect::right() is the last column inside, hence the + 1: on a screen 800 wide from
    // 0, right() is 799, and a frame 100 wide belongs at 799 + 1 - 100 = 700.
    if (after.x() < 0 && at.x() > 0)
        after.setX(screen.right() + 1 - rig.window.frameGeometry().width());
    QCOMPARE(rig.window.pos(), after);
    QVERIFY(screen.intersects(rig.window.frameGeometry()));
    // The character goes to the clock where it is now.
    const QStringList trace = rig.agent.trace();
    QVERIFY(std::any_of(trace.begin(), trace.end(),
                        [](const QString &l) { return l.contains(u" MoveTo "_qs); }));
}

// The class is declared in a .cpp file, so its moc output has to be included below it. QTEST_MAIN
// also creates the application object that the windows need.
QTEST_MAIN(TestHost)
#include "tst_host.moc"
