// The fun and information windows in the real program: the show started from
// the clock's menu, the four characters on stage, and CLOSE ending the program
// after saving the run's changes as a normal exit does; a help window left
// open keeping the program alive after Exit.
#include "tests/app/session.h"
#include "tests/app/tracedprogram.h"

using namespace horavox::test;

class TestShowProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showFromTheMenu();
    void helpLeftOpenAfterExit();
};

namespace {
// The first visible window whose title matches, or nothing.
std::optional<Window> windowNamed(const Session &s, const QString &pattern)
{
    const QList<Window> found = s.windowsNamed(pattern);
    return found.isEmpty() ? std::nullopt : std::optional(found.constFirst());
}

// Keys pressed one after another, with time for the menus to follow.
bool keys(const Session &s, const QStringList &names)
{
    for (const QString &k : names) {
        if (!s.xdotool({u"key"_s, k}))
            return false;
        QTest::qWait(150);
    }
    return true;
}
} // namespace

void TestShowProgram::showFromTheMenu()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\nAnnounce=15\n");
    TracedProgram program(s.environment(true));
    QVERIFY(program.process().waitForStarted(appearWithinMs()));
    QVERIFY2(
        !program.waitFor(QRegularExpression(u"^.*Merlin MoveTo "_s), 0, appearWithinMs()).isEmpty(),
        "the clock's character never came");
    std::optional<Window> clock;
    QTRY_VERIFY_WITH_TIMEOUT((clock = find(s.windows(), kClock))
                                 && clock->geometry.topLeft() == QPoint(100, 200),
                             appearWithinMs());

    // Changes of this run: announce every hour, and the clock dragged 100 pixels each way.
    QVERIFY(s.xdotool({u"mousemove"_s, u"150"_s, u"220"_s, u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(keys(s, {u"Down"_s, u"Right"_s, u"Down"_s, u"Down"_s, u"Return"_s}));
    QVERIFY(s.xdotool({u"mousemove"_s, u"150"_s, u"220"_s, u"mousedown"_s, u"1"_s}));
    for (int step = 1; step <= 4; ++step) {
        const QString to = QString::number(150 + 25 * step), down = QString::number(220 + 25 * step);
        QVERIFY(s.xdotool({u"mousemove"_s, to, down}));
        QTest::qWait(60);
    }
    QVERIFY(s.xdotool({u"mouseup"_s, u"1"_s}));
    QTRY_VERIFY_WITH_TIMEOUT((clock = find(s.windows(), kClock))
                                 && clock->geometry.topLeft() == QPoint(200, 300),
                             appearWithinMs());

    // Have some fun > Have fun with characters, then Yes to the warning.
    const qsizetype before = program.lineCount();
    QVERIFY(s.xdotool({u"mousemove"_s, u"250"_s, u"320"_s, u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(keys(s, {u"Down"_s, u"Down"_s, u"Down"_s, u"Down"_s, u"Down"_s, u"Right"_s,
                     u"Down"_s, u"Return"_s}));
    std::optional<Window> warning;
    QTRY_VERIFY_WITH_TIMEOUT((warning = windowNamed(s, u"^WARNING!$"_s)).has_value(),
                             appearWithinMs());
    QVERIFY(s.xdotool({u"windowfocus"_s, QString::number(warning->id)}));
    QTest::qWait(200);
    QVERIFY(keys(s, {u"Return"_s}));

    // All four come on stage and greet; the clock window goes.
    for (const char *expected : {"Merlin Unload [\"Merlin\"]", "merlin MoveTo [1,1,100]",
                                 "robby MoveTo [100,100,100]", "peedy MoveTo [200,200,100]",
                                 "genie MoveTo [300,300,100]", "genie Speak [\"hello\"]"})
        QVERIFY2(
            !program
                 .waitFor(QRegularExpression(QRegularExpression::escape(QLatin1String(expected))),
                          before, appearWithinMs())
                 .isEmpty(),
            expected);
    QVERIFY2(!program.waitFor(QRegularExpression(u"merlin Speak \\[\"hi there\"\\]"_s), before,
                              12000)
                  .isEmpty(),
             "no second greeting after genie's pause");
    for (const QString &name : {u"Genie"_s, u"Merlin"_s, u"Peedy"_s, u"Robby"_s})
        QVERIFY2(windowNamed(s, u"^"_s + name + u"$"_s), qPrintable(name + u" is not on stage"_s));
    QVERIFY(!find(s.windows(), kClock));

    // CLOSE ends the program, and the run's changes are stored.
    const std::optional<Window> stop = windowNamed(s, u"^STOP$"_s);
    QVERIFY2(stop, "no STOP window");
    const QPoint at = stop->geometry.center();
    QVERIFY(s.xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y()),
                       u"click"_s, u"1"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, appearWithinMs());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    const QStringList unloads = program.lines().filter(u" Unload "_s);
    for (const char *id : {"genie", "peedy", "robby", "merlin"})
        QVERIFY2(unloads.filter(u"%1 Unload [\"%1\"]"_s.arg(QLatin1String(id))).size() == 1,
                 qPrintable(unloads.join(u'\n')));
    const QString saved = QString::fromUtf8(s.stored());
    for (const char *entry : {"Announce=60\n", "FormX=3000\n", "FormY=4500\n",
                              "StartupMessage=Welcome to Horavox\n"})
        QVERIFY2(saved.contains(QLatin1String(entry)), qPrintable(saved));
}

void TestShowProgram::helpLeftOpenAfterExit()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\n");
    s.launch(true);
    std::optional<Window> clock;
    QTRY_VERIFY_WITH_TIMEOUT((clock = find(s.windows(), kClock))
                                 && clock->geometry.topLeft() == QPoint(100, 200),
                             appearWithinMs());
    QTest::qWait(500);
    // Help, the item above Exit's separator.
    QVERIFY(s.xdotool({u"mousemove"_s, u"150"_s, u"220"_s, u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(keys(s, {u"Up"_s, u"Up"_s, u"Return"_s}));
    std::optional<Window> help;
    QTRY_VERIFY_WITH_TIMEOUT((help = windowNamed(s, u"^Instructions for Horavox$"_s)).has_value(),
                             appearWithinMs());
    // Closing the help window ends nothing.
    QVERIFY(s.xdotool({u"windowfocus"_s, QString::number(help->id)}));
    QTest::qWait(200);
    QVERIFY(keys(s, {u"Escape"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(!windowNamed(s, u"^Instructions for Horavox$"_s), appearWithinMs());
    QTest::qWait(1000);
    QCOMPARE(s.program().state(), QProcess::Running);

    // Open again, then Exit: the clock goes and saves, the help window stays.
    QVERIFY(s.xdotool({u"mousemove"_s, u"150"_s, u"220"_s, u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(keys(s, {u"Up"_s, u"Up"_s, u"Return"_s}));
    QTRY_VERIFY_WITH_TIMEOUT((help = windowNamed(s, u"^Instructions for Horavox$"_s)).has_value(),
                             appearWithinMs());
    QVERIFY(s.xdotool({u"mousemove"_s, u"150"_s, u"220"_s, u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(keys(s, {u"Up"_s, u"Return"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(!find(s.windows(), kClock), appearWithinMs());
    QTest::qWait(1000);
    QCOMPARE(s.program().state(), QProcess::Running);
    QVERIFY(s.stored().contains("FormX=1500\n"));
    // Closing it now ends the program.
    QVERIFY(s.xdotool({u"windowfocus"_s, QString::number(help->id)}));
    QTest::qWait(200);
    QCOMPARE(s.program().state(), QProcess::Running);
    QVERIFY(s.xdotool({u"key"_s, u"Escape"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(s.program().state(), QProcess::NotRunning, appearWithinMs());
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestShowProgram)
#include "tst_show.moc"
