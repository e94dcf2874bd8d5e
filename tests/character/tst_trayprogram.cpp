// The real program's tray icon under a tray host (trayer) on Xvfb: a double
// click says the time, the popup reaches the character items, and "Exit" is
// greyed in the tray popup only.
#include "tests/app/session.h"
#include "tests/app/tracedprogram.h"

#include <QRegularExpression>

using namespace horavox::test;

namespace {

QString run(const QProcessEnvironment &env, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Where the tray host shows the program's icon, in screen coordinates.
std::optional<QRect> trayIcon(const QProcessEnvironment &env)
{
    // A child line reads: 0x400010 "Horavox": ("horavox" "Horavox")  22x30+0+0  +1257+769
    static const QRegularExpression child(
        uR"("Horavox": \("horavox" "Horavox"\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+))"_s);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        const QString panels = run(env, u"xdotool"_s, {u"search"_s, u"--classname"_s, u"^panel$"_s});
        for (const QString &id : panels.split(u'\n', Qt::SkipEmptyParts)) {
            const auto m = child.match(run(env, u"xwininfo"_s, {u"-tree"_s, u"-id"_s, id}));
            if (m.hasMatch())
                return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                             m.captured(2).toInt());
        }
        QTest::qWait(200);
    }
    return std::nullopt;
}

QRegularExpression traced(const QString &pattern)
{
    return QRegularExpression(pattern);
}

} // namespace

class TestTrayProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trayRules();
    void characterFromAnotherFolder();
};

void TestTrayProgram::trayRules()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    QProcess trayer;
    QProcessEnvironment env = s.environment(true);
    trayer.setProcessEnvironment(env);
    trayer.start(u"trayer"_s, {u"--edge"_s, u"bottom"_s, u"--align"_s, u"right"_s,
                               u"--widthtype"_s, u"pixel"_s, u"--width"_s, u"200"_s,
                               u"--heighttype"_s, u"pixel"_s, u"--height"_s, u"32"_s});
    QVERIFY2(trayer.waitForStarted(appearWithinMs()), "trayer did not start");
    const auto stopTrayer = qScopeGuard([&] {
        trayer.terminate();
        trayer.waitForFinished(3000);
    });
    QTest::qWait(500);  // the tray must be there before the program asks for it
    s.store("[Data]\nFormX=7200\nFormY=6000\n");
    TracedProgram program(env);
    QVERIFY(program.process().waitForStarted(appearWithinMs()));
    QVERIFY2(!program.waitFor(traced(u"^.*Merlin MoveTo "_s), 0, appearWithinMs()).isEmpty(),
             "the character never walked to the clock");

    // The icon is the program's window inside the tray host's panel.
    const std::optional<QRect> icon = trayIcon(env);
    QVERIFY2(icon, "no tray icon");
    const QPoint at = icon->center();
    const QString x = QString::number(at.x()), y = QString::number(at.y());

    // Double click: the time is said.
    qsizetype mark = program.lineCount();
    QVERIFY(s.xdotool({u"mousemove"_s, x, y, u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s,
                       u"120"_s, u"1"_s}));
    QVERIFY2(!program.waitFor(traced(u"Merlin Speak \\[\"[Tt]he time is"_s), mark, appearWithinMs())
                  .isEmpty(),
             "a double click on the tray icon said nothing");

    // The same with the middle button, once the first utterance has begun.
    QTest::qWait(800);
    mark = program.lineCount();
    QVERIFY(s.xdotool({u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"120"_s, u"2"_s}));
    QVERIFY2(!program.waitFor(traced(u"Merlin Speak \\[\"[Tt]he time is"_s), mark, appearWithinMs())
                  .isEmpty(),
             "a middle double click on the tray icon said nothing");

    // Right click: Character > Bring to this window, chosen from the keyboard.
    mark = program.lineCount();
    QVERIFY(s.xdotool({u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    for (const char *key : {"Down", "Down", "Right", "Return"}) {
        QVERIFY(s.xdotool({u"key"_s, QLatin1String(key)}));
        QTest::qWait(200);
    }
    QVERIFY2(
        !program
             .waitFor(traced(u"Merlin Speak \\[\"Okay, i am home!\"\\]"_s), mark, appearWithinMs())
             .isEmpty(),
        "Bring to this window did not run from the tray popup");

    // "Exit" is greyed in the tray popup: going up from the top skips it, to "Help",
    // whose window Escape closes again; the program goes on.
    QVERIFY(s.xdotool({u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(s.xdotool({u"key"_s, u"Up"_s}));
    QTest::qWait(200);
    QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(!s.windowsNamed(u"^Instructions for Horavox$"_s).isEmpty(),
                             appearWithinMs());
    QVERIFY(s.xdotool({u"key"_s, u"Escape"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(s.windowsNamed(u"^Instructions for Horavox$"_s).isEmpty(),
                             appearWithinMs());
    QTest::qWait(500);
    QCOMPARE(program.process().state(), QProcess::Running);

    // From the clock face afterwards, "Exit" is there again and ends the program.
    QVERIFY(s.xdotool({u"mousemove"_s, u"530"_s, u"420"_s, u"click"_s, u"3"_s}));
    QTest::qWait(timeScaled(700));
    QVERIFY(s.xdotool({u"key"_s, u"Up"_s}));
    QTest::qWait(200);
    QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
    QVERIFY2(program.process().waitForFinished(appearWithinMs()),
             "Exit from the clock face did not end it");
    QCOMPARE(program.process().exitCode(), 0);
    QVERIFY(s.stored().contains("FormX=7200\n"));
}

void TestTrayProgram::characterFromAnotherFolder()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    const QProcessEnvironment env = s.environment(true);
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(u"Bird.acs"_s);
    QVERIFY(QFile::copy(QStringLiteral(HORAVOX_CHARACTER_DIR "/Peedy.acs"), chosen));
    s.store("[Data]\nFormX=7200\nFormY=6000\n");
    {
        TracedProgram program(env);
        QVERIFY(program.process().waitForStarted(appearWithinMs()));
        QVERIFY(!program.waitFor(traced(u"Merlin MoveTo "_s), 0, appearWithinMs()).isEmpty());
        // Character > "Merlin - Click to load a new one", from the clock face.
        const qsizetype mark = program.lineCount();
        QVERIFY(s.xdotool({u"mousemove"_s, u"530"_s, u"420"_s, u"click"_s, u"3"_s}));
        QTest::qWait(timeScaled(700));
        for (const char *key : {"Down", "Down", "Right", "Down", "Return"}) {
            QVERIFY(s.xdotool({u"key"_s, QLatin1String(key)}));
            QTest::qWait(200);
        }
        QTest::qWait(1500);  // the file dialog
        // Typed with another extension and no such file: Bird.acs beside it is meant.
        QVERIFY(s.xdotool({u"type"_s, u"--delay"_s, u"20"_s, elsewhere.filePath(u"Bird.txt"_s)}));
        QTest::qWait(300);
        QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
        QVERIFY2(
            !program.waitFor(traced(u"Bird Speak \\[\"good "_s), mark, appearWithinMs()).isEmpty(),
            "the chosen character did not greet");
        QVERIFY(!program.waitFor(traced(u"Merlin Unload "_s), mark, timeScaled(1000)).isEmpty());
        // Stored at once, and copied where its bare name is found.
        QVERIFY2(s.stored().contains("LastCharacter=Bird\n"), s.stored().constData());
        QVERIFY(QFile::exists(env.value(u"XDG_DATA_HOME"_s)
                              + u"/Horavox/characters/Bird.acs"_s));
        ::kill(pid_t(program.process().processId()), SIGTERM);
        QVERIFY(program.process().waitForFinished(appearWithinMs()));
    }
    // The next start brings the same character back, by its bare name.
    QVERIFY(QFile::remove(chosen));
    TracedProgram again(env);
    QVERIFY(again.process().waitForStarted(appearWithinMs()));
    QVERIFY2(!again.waitFor(traced(u"Bird Load \\[\"Bird\",\"Bird.acs\"\\]"_s), 0, appearWithinMs())
                  .isEmpty(),
             "the next start did not load the chosen character");
    QVERIFY(!again.waitFor(traced(u"Bird MoveTo "_s), 0, appearWithinMs()).isEmpty());
}

QTEST_GUILESS_MAIN(TestTrayProgram)
#include "tst_trayprogram.moc"
