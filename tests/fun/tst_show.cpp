// The character show against the manual clock and the recording runtime: the
// warning, the opening in its order, the greetings with their pauses, the
// turns, closing at any moment, and a missing character.
#include "fun/funmenu.h"
#include "fun/showcast.h"
#include "tests/support/accessibility.h"
#include "tests/support/services.h"

#include <QWindow>
#include <QJsonArray>
#include <QTest>

using namespace horavox;
using fun::FunMenu;
using fun::ShowWindow;

namespace {

// Expected lines are built with agent::traceLine instead of being written out, so the tests fix
// which calls are made, with which arguments and in what order, but not the notation of the trace.
QString line(const QString &id, const char *op, const QJsonArray &args = {})
{
    return agent::traceLine(id, QLatin1String(op), args);
}

// A clock window stand-in, the clock's own control with its character, and
// the show's controls made on request.
struct ShowRig
{
    ShowRig()
    {
        // The clock's own character is loaded first and the trace is cleared last, so a test
        // starts with Merlin present and an empty trace. The watcher gets its trace pointer before
        // it is installed, because its filter reads through that pointer on the first Hide event.
        clockAgent.Characters().Load(QStringLiteral("Merlin"), QStringLiteral("Merlin.acs"));
        clockWindow.show();
        hideWatch.trace = &clockAgent;
        clockWindow.installEventFilter(&hideWatch);
        clockAgent.clear();
    }

    // A destructor's body runs before the members are destroyed, so a show that is still open goes
    // while the clock, the random source and the data its callbacks capture still exist. With no
    // show open this deletes null, which does nothing.
    ~ShowRig() { delete menu.show(); }

    // Answers the warning and, on Yes, opens the show.
    ShowWindow *open(bool yes = true)
    {
        // The scripted answer has to be in place before the click, since the question is asked
        // during it. After a No there is no show, and the result is null.
        dialogs.answers = {yes};
        menu.mnu_fun_Click();
        return menu.show();
    }

    // Moves the clock and lets the show run what is due.
    void advance(qint64 ms)
    {
        // The clock moves first, then the show is polled by hand, so no test waits for real time.
        // One call gives one poll, and a poll runs at most one turn however late it is; a test
        // that has to pass several pauses therefore calls this once for each of them.
        clock.advance(ms);
        if (ShowWindow *s = menu.show())
            s->poll();
    }

    // Trace lines issued since the mark.
    QStringList since(qsizetype mark) const { return clockAgent.trace().mid(mark); }
    // A position in the trace, to be handed to since() later. Calls of the show's four controls
    // are read from the clock control's trace too, which lets a test check the order across
    // characters.
    qsizetype mark() const { return clockAgent.trace().size(); }

    // Notes how many lines the trace held when the clock window was first hidden, which places the
    // hiding among the recorded calls. The value -1 means not hidden yet, and later Hide events
    // leave the first value alone.
    struct HideWatch : QObject
    {
        test::RecordingControl *trace = nullptr;
        qsizetype hiddenAt = -1;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Hide && hiddenAt < 0)
                hiddenAt = trace->trace().size();
            // False lets the event go on to the window, so watching does not change what happens
            // to it.
            return false;
        }
    };

    // The order of these members matters. The references bind to parts of t, so t comes first; the
    // menu takes the services, the clock window and the random source, so it comes last and is
    // destroyed before them.
    test::TestServices t;
    test::ManualClock &clock = t.clock;
    test::MemorySettingsStore &settings = t.settings;
    test::ScriptedDialogs &dialogs = t.dialogs;
    test::RecordingControl &clockAgent = t.agent;
    fun::ShowRandom random;
    QWidget clockWindow;
    HideWatch hideWatch;
    // Copied into each control when the show asks for it, so a test has to fill this before
    // open(); a later change would not reach controls already made.
    QSet<QString> missing;
    int ended = 0;
    FunMenu menu{t.services, &clockWindow,
                 {random,
                  [this](const QString &name) {
                      auto c = std::make_unique<test::RecordingControl>();
                      c->setObjectName(name);
                      c->missingFiles = missing;
                      return std::unique_ptr<agent::Control>(std::move(c));
                  },
                  [this] { ++ended; }}};
};

// The lines one character's set-up leaves: an added command for each entry of kShowCommands, in
// table order, then the caption, the visible flag and the sound effects switched off.
QStringList setUpLines(const QString &id)
{
    QStringList lines;
    for (const auto &c : fun::kShowCommands)
        lines << line(id, "Commands.Add",
                      {fun::text(c.name), fun::text(c.caption), fun::text(c.voice), true, true});
    lines << line(id, "Commands.Caption", {QStringLiteral("Quillons TEST Program")})
          << line(id, "Commands.Visible", {true}) << line(id, "SoundEffectsOn", {false});
    return lines;
}

// String lists compare element by element, so this fixes the order of unloading as well: genie,
// peedy, robby, merlin. That is the order of loading, not the order of set-up.
const QStringList kUnloadLines{
    line(u"genie"_qs, "Unload", {u"genie"_qs}), line(u"peedy"_qs, "Unload", {u"peedy"_qs}),
    line(u"robby"_qs, "Unload", {u"robby"_qs}), line(u"merlin"_qs, "Unload", {u"merlin"_qs})};

} // namespace

class TestShow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void warningNoChangesNothing();
    void openingAndGreetings();
    void firstTwelveTurnsOnStage();
    void pausesKeepTheirLengthOverMidnight();
    void closing_data();
    void closing();
    void oneCharacterMissing();
    void storedCharacterGivesWay_data();
    void storedCharacterGivesWay();
    void hiddenCharacterComesBack();
    void showCommandsDoNothing();
    void window();
};

void TestShow::warningNoChangesNothing()
{
    ShowRig rig;
    QVERIFY(!rig.open(false));
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QCOMPARE(rig.dialogs.shown[0].kind, u"question"_qs);
    QCOMPARE(rig.dialogs.shown[0].title, u"WARNING!"_qs);
    QCOMPARE(rig.dialogs.shown[0].text,
             u"WARNING, this section NEEDS Genie, Merlin, Peedy and Robby installed to run. If "
             "you DONT have ALL of these characters installed then you MUST click NO now!.  Do "
             "you want to proceed?"_qs);
    // The rig cleared the trace, so an empty one proves that a No returns before the first step of
    // the opening, the unloading of the clock's character.
    QVERIFY(rig.clockAgent.trace().isEmpty());
    QVERIFY(rig.clockWindow.isVisible());
    QVERIFY(rig.clockAgent.Characters().Item(u"Merlin"_qs));
}

void TestShow::openingAndGreetings()
{
    ShowRig rig;
    ShowWindow *show = rig.open();
    QVERIFY(show);

    // The capital M marks the clock's own character, the small letters the show's. Merlin has to
    // leave the clock before merlin is loaded for the show, so the Unload is the first line.
    QStringList expected{line(u"Merlin"_qs, "Unload", {u"Merlin"_qs}),
                         line(u"genie"_qs, "Load", {u"genie"_qs, u"genie.acs"_qs}),
                         line(u"peedy"_qs, "Load", {u"peedy"_qs, u"Peedy.acs"_qs}),
                         line(u"robby"_qs, "Load", {u"robby"_qs, u"robby.acs"_qs}),
                         line(u"merlin"_qs, "Load", {u"merlin"_qs, u"merlin.acs"_qs})};
    // Set-up follows another order than loading: merlin comes second here but was loaded last.
    // Each character's lines are complete before the next one's begin.
    for (const char16_t *id : {u"genie", u"merlin", u"peedy", u"robby"})
        expected << setUpLines(QString::fromUtf16(id));
    expected << line(u"merlin"_qs, "Show") << line(u"merlin"_qs, "MoveTo", {1, 1, 100})
             << line(u"robby"_qs, "Show") << line(u"robby"_qs, "MoveTo", {100, 100, 100})
             << line(u"peedy"_qs, "Show") << line(u"peedy"_qs, "MoveTo", {200, 200, 100})
             << line(u"genie"_qs, "Show") << line(u"genie"_qs, "MoveTo", {300, 300, 100})
             << line(u"genie"_qs, "Speak", {u"hello"_qs});
    // The whole trace is compared, so one call too many fails as surely as a missing one. Genie's
    // hello belongs to the opening itself: the clock has not moved yet.
    QCOMPARE(rig.clockAgent.trace(), expected);
    // The clock window went away after its character was unloaded, before the loads.
    QCOMPARE(rig.hideWatch.hiddenAt, 1);
    QVERIFY(!rig.clockWindow.isVisible());
    QVERIFY(show->isVisible());
    QCOMPARE(show->phase(), ShowWindow::Phase::Greeting);

    // Each greeting waits for the pause before it, to the millisecond.
    struct Greeting { qint64 pauseMs; const char16_t *id; const char16_t *text; };
    // Each pause follows the greeting before it: 7000 ms after genie's hello, then 4000 after
    // merlin and 4000 after peedy. The three lines therefore fall 7, 11 and 15 seconds after the
    // opening.
    const Greeting greetings[] = {{7000, u"merlin", u"hi there"},
                                  {4000, u"peedy", u"yo, how are you"},
                                  {4000, u"robby", u"hey, main man"}};
    for (const Greeting &g : greetings) {
        const qsizetype m = rig.mark();
        // For merlin this is 6999 ms, when nothing may be said yet; the one millisecond that
        // follows completes the 7000 and has to bring exactly one line.
        rig.advance(g.pauseMs - 1);
        QCOMPARE(rig.since(m), QStringList());
        rig.advance(1);
        QCOMPARE(rig.since(m), QStringList{line(QString::fromUtf16(g.id), "Speak",
                                                {QString::fromUtf16(g.text)})});
    }
    // Robby's five seconds, then the first turn: merlin, saying 8, gesture 2.
    qsizetype m = rig.mark();
    rig.advance(4999);
    QCOMPARE(rig.since(m), QStringList());
    rig.advance(1);
    // A turn is always these four calls in this order. Show comes before Speak so that a character
    // hidden in the meantime is visible when it talks.
    const QStringList turn{line(u"merlin"_qs, "Stop"), line(u"merlin"_qs, "Show"),
                           line(u"merlin"_qs, "Speak", {u"Brannoc is not the main man"_qs}),
                           line(u"merlin"_qs, "Play", {u"Greet"_qs})};
    QCOMPARE(rig.since(m), turn);
    QCOMPARE(show->phase(), ShowWindow::Phase::Turns);
    // Fifteen seconds to the next; a poll that comes late still runs one turn only.
    m = rig.mark();
    rig.advance(14999);
    QCOMPARE(rig.since(m), QStringList());
    // Now 74999 ms have passed since the first turn, enough for four turns of 15000. The four
    // lines expected are those of a single turn, so missed turns are dropped and not caught up.
    rig.advance(60000);
    QCOMPARE(rig.since(m).size(), 4);
    QCOMPARE(show->step(), 2);
    QCOMPARE(rig.ended, 0);
}

void TestShow::firstTwelveTurnsOnStage()
{
    struct Expected { const char16_t *speaker; int saying; const char16_t *gesture; };
    // The same draws as in the generator's own test, with speaker and gesture written as names.
    // The draw {8, 2, 1} is saying 8, gesture 2 and speaker 1, which gives merlin and Greet here.
    const Expected turns[12] = {
        {u"merlin", 8, u"Greet"},   {u"peedy", 9, u"pleased"},  {u"merlin", 2, u"Searching"},
        {u"robby", 9, u"Greet"},    {u"genie", 5, u"Explain"},  {u"robby", 5, u"Greet"},
        {u"robby", 2, u"Searching"}, {u"peedy", 6, u"Searching"}, {u"peedy", 8, u"Explain"},
        {u"robby", 3, u"Explain"},  {u"merlin", 9, u"pleased"}, {u"peedy", 1, u"Searching"},
    };
    ShowRig rig;
    rig.open();
    // One step for each greeting, ending exactly when it is due, because advance() polls only
    // once.
    rig.advance(7000);
    rig.advance(4000);
    rig.advance(4000);
    for (int i = 0; i < 12; ++i) {
        const qsizetype m = rig.mark();
        // The first turn ends robby's pause of 5 seconds; each later one comes 15 seconds after
        // the turn before it.
        rig.advance(i == 0 ? 5000 : 15000);
        const QString id = QString::fromUtf16(turns[i].speaker);
        // Sayings are numbered from 1 but stored from 0, so saying 8 is kSayings[7].
        const QStringList expected{
            line(id, "Stop"), line(id, "Show"),
            line(id, "Speak", {fun::text(fun::kSayings[std::size_t(turns[i].saying - 1)])}),
            line(id, "Play", {QString::fromUtf16(turns[i].gesture)})};
        QCOMPARE(rig.since(m), expected);
    }
}

void TestShow::pausesKeepTheirLengthOverMidnight()
{
    // Genie's seven seconds begin at 23:59:57; the wall clock is also set back
    // an hour, then on a day, during them: only elapsed time counts.
    ShowRig rig;
    rig.clock.setNow(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 57)));
    rig.open();
    const qsizetype m = rig.mark();
    // The steps add up to 4000 + 2000 + 999 = 6999 ms of elapsed time, with the last millisecond
    // added below. The first step takes the wall clock past midnight, to 00:00:01; the jumps then
    // move the wall clock alone. A pause measured by wall time would come out far too long after
    // the first jump and far too short after the second.
    rig.advance(4000);
    rig.clock.jump(-3600 * 1000);
    rig.advance(2000);
    rig.clock.jump(24 * 3600 * 1000);
    rig.advance(999);
    QCOMPARE(rig.since(m), QStringList());
    rig.advance(1);
    QCOMPARE(rig.since(m), QStringList{line(u"merlin"_qs, "Speak", {u"hi there"_qs})});
}

void TestShow::closing_data()
{
    QTest::addColumn<qint64>("after");
    QTest::addColumn<bool>("closeBox");
    // Closing at once, in each greeting's pause, and in a turn's pause.
    QTest::newRow("CLOSE at once") << qint64(0) << false;
    QTest::newRow("close box in genie's pause") << qint64(3000) << true;
    QTest::newRow("CLOSE in merlin's pause") << qint64(9000) << false;
    QTest::newRow("close box in robby's pause") << qint64(17000) << true;
    // Turns fall 20 and 35 seconds after the opening, so at 40 seconds the show is waiting for its
    // third.
    QTest::newRow("CLOSE in a turn's pause") << qint64(40000) << false;
}

void TestShow::closing()
{
    QFETCH(qint64, after);
    QFETCH(bool, closeBox);
    ShowRig rig;
    // The window deletes itself some time after it closes. The guarded pointer turns null then,
    // where a plain one would dangle.
    QPointer<ShowWindow> show = rig.open();
    // Steps of one second, because the greetings and turns all fall due on whole seconds and each
    // needs a poll of its own. For 40000 ms the loop passes three greetings and two turns.
    for (qint64 t = 0; t < after; t += 1000)
        rig.advance(1000);
    const qsizetype m = rig.mark();
    if (closeBox) {
        // As the window manager closes it.
        QVERIFY(show->windowHandle());
        show->windowHandle()->close();
    } else {
        QTest::mouseClick(show->Command1(), Qt::LeftButton);
    }
    // Checked without waiting, so the unloading and the ended callback have to happen within the
    // close itself. Only the deletion of the window may come later, which is why that check
    // retries.
    QCOMPARE(rig.since(m), kUnloadLines);
    QCOMPARE(rig.ended, 1);
    QTRY_VERIFY(!show);
    // Nothing more happens, however long the program lingers.
    const qsizetype after_close = rig.mark();
    // The clock is moved directly, since there is no show left to poll. The short wait runs the
    // event loop, so that a timer or queued call left behind would show up in the trace.
    rig.clock.advance(60000);
    QTest::qWait(10);
    QCOMPARE(rig.since(after_close), QStringList());
}

void TestShow::oneCharacterMissing()
{
    ShowRig rig;
    // Set before open(), when the controls are made. The show asks for Peedy.acs, so the test also
    // counts on the file being matched whatever its case.
    rig.missing = {u"PEEDY.ACS"_qs};
    ShowWindow *show = rig.open();
    const QStringList opening = rig.clockAgent.trace();
    // Its load is tried; after that it asks for nothing.
    QVERIFY(opening.contains(line(u"peedy"_qs, "Load", {u"peedy"_qs, u"Peedy.acs"_qs})));
    // A line begins with the character's id, so this rejects every peedy line but the Load: no
    // commands, no Show, no MoveTo and no greeting.
    for (const QString &l : opening)
        QVERIFY2(!l.startsWith(u"peedy "_qs) || l.contains(u" Load "_qs), qPrintable(l));
    QVERIFY(opening.contains(line(u"robby"_qs, "MoveTo", {100, 100, 100})));

    // Peedy's greeting is silent, its four seconds still pass.
    rig.advance(7000);
    qsizetype m = rig.mark();
    rig.advance(4000);
    QCOMPARE(rig.since(m), QStringList());
    rig.advance(3999);
    QCOMPARE(rig.since(m), QStringList());
    rig.advance(1);
    QCOMPARE(rig.since(m), QStringList{line(u"robby"_qs, "Speak", {u"hey, main man"_qs})});
    // Turn 2 picks peedy: fifteen silent seconds, then turn 3 as always.
    rig.advance(5000);
    m = rig.mark();
    rig.advance(15000);
    QCOMPARE(rig.since(m), QStringList());
    QCOMPARE(show->lastTurn().speaker, 2);
    rig.advance(15000);
    QCOMPARE(rig.since(m).size(), 4);
    QVERIFY(rig.since(m).constFirst().startsWith(u"merlin Stop"_qs));
}

void TestShow::storedCharacterGivesWay_data()
{
    QTest::addColumn<QString>("stored");  // null: nothing stored
    QTest::addColumn<QString>("unloaded");
    QTest::newRow("nothing stored") << QString() << u"Merlin"_qs;
    QTest::newRow("Robby stored") << u"Robby"_qs << u"Robby"_qs;
}

void TestShow::storedCharacterGivesWay()
{
    QFETCH(QString, stored);
    QFETCH(QString, unloaded);
    ShowRig rig;
    // With null the key is left out altogether, which is a different case from storing an empty
    // name. The show then falls back on Merlin.
    if (!stored.isNull())
        rig.settings.values.insert(u"LastCharacter"_qs, stored);
    QVERIFY(rig.open());
    // The attempt is recorded even when it fails. With Robby stored, the clock's control holds
    // only Merlin, so Robby's unloading fails and Merlin is still there afterwards.
    QCOMPARE(rig.clockAgent.trace().constFirst(), line(unloaded, "Unload", {unloaded}));
    // A name that was not loaded fails to unload; the show opens all the same.
    QCOMPARE(bool(rig.clockAgent.Characters().Item(u"Merlin"_qs)), unloaded != u"Merlin"_qs);
    QVERIFY(rig.clockAgent.trace().contains(line(u"genie"_qs, "Speak", {u"hello"_qs})));
}

void TestShow::hiddenCharacterComesBack()
{
    ShowRig rig;
    ShowWindow *show = rig.open();
    rig.advance(7000);
    rig.advance(4000);
    rig.advance(4000);
    // The user hides merlin through its own menu; its turn shows it first.
    agent::Character *merlin = show->control(3)->Characters().Item(u"merlin"_qs).get();
    merlin->Hide();
    // Marked after the Hide, so the hiding itself is not among the lines compared.
    const qsizetype m = rig.mark();
    rig.advance(5000);
    QCOMPARE(rig.since(m).mid(0, 2), (QStringList{line(u"merlin"_qs, "Stop"),
                                                  line(u"merlin"_qs, "Show")}));
}

void TestShow::showCommandsDoNothing()
{
    ShowRig rig;
    ShowWindow *show = rig.open();
    const qsizetype m = rig.mark();
    for (int i = 0; i < 4; ++i) {
        // The cast is valid because the rig's factory makes nothing but recording controls. The
        // index is the same for the controls and for kCast, so control i holds the character
        // kCast[i].
        auto *control = static_cast<test::RecordingControl *>(show->control(i));
        const auto character = control->recording(fun::text(fun::kCast[std::size_t(i)].id));
        QVERIFY(character);
        for (const auto &c : fun::kShowCommands)
            character->choose(fun::text(c.name));
    }
    // Gives a queued reaction to a command the chance to run before the trace is compared.
    QTest::qWait(10);
    QCOMPARE(rig.since(m), QStringList());
    QCOMPARE(rig.ended, 0);
    QVERIFY(show->isVisible());
    QCOMPARE(rig.clockAgent.propertySheetShown, 0);
}

void TestShow::window()
{
    ShowRig rig;
    ShowWindow *show = rig.open();
    QCOMPARE(show->objectName(), u"frm_stop"_qs);
    QCOMPARE(show->windowTitle(), u"STOP"_qs);
    QCOMPARE(show->size(), QSize(81, 32));
    QCOMPARE(show->Command1()->objectName(), u"Command1"_qs);
    QCOMPARE(show->Command1()->text(), u"CLOSE"_qs);
    // The button starts in the corner and is one pixel higher than the window, so it covers all of
    // it.
    QCOMPARE(show->Command1()->geometry(), QRect(0, 0, 81, 33));
    QCOMPARE(test::unnamedAccessibles(show), QStringList());
    const Qt::WindowFlags flags = show->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Asked again while it runs (it cannot be reached then): nothing.
    rig.dialogs.answers = {true};
    // A Yes is ready, so a second question would be answered and counted. One dialog and the same
    // window show that the menu returns before asking.
    rig.menu.mnu_fun_Click();
    QCOMPARE(rig.menu.show(), show);
    QCOMPARE(rig.dialogs.shown.size(), 1);
}

QTEST_MAIN(TestShow)
#include "tst_show.moc"
