// The real program under its own Xvfb, with a private HOME and XDG folders.
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// A window as xdotool reports it: the id goes back into later xdotool commands, and the size tells
// which window it is.
struct Window
{
    qint64 id = 0;
    QRect geometry;
};

// One X display and one set of home folders for one run of the program.
class Session
{
public:
    // Must succeed before launch() or any xdotool call, since they take the display name set here.
    // It returns false instead of asserting, so the test can say what failed.
    bool start()
    {
        if (!m_home.isValid())
            return false;
        for (const char *sub : {"config/Horavox", "data", "run", "cache", "empty"})
            QDir().mkpath(m_home.filePath(QLatin1String(sub)));
        // A runtime folder has to be accessible to its owner only, or Qt complains about its
        // permissions.
        QFile::setPermissions(m_home.filePath(u"run"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // With -displayfd the server picks a free display itself and writes the number to
        // descriptor 1, its standard output, so parallel runs do not collide.
        m_xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                 u"-nolisten"_s, u"tcp"_s});
        if (!m_xvfb.waitForStarted(5000))
            return false;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // The number may arrive in pieces and is complete only with its newline: "99\n" gives
        // ":99". The newline also means that the server is ready for clients.
        while (!out.contains('\n') && t.elapsed() < 10000 && m_xvfb.waitForReadyRead(500))
            out += m_xvfb.readAllStandardOutput();
        if (!out.contains('\n'))
            return false;
        m_display = u":"_s + QString::fromLatin1(out.trimmed());
        return true;
    }

    ~Session()
    {
        // A test that fails half-way returns with the program still running; it is ended before
        // its X server is taken away.
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(3000);
        }
        m_xvfb.terminate();
        m_xvfb.waitForFinished(3000);
    }

    QString settingsFile() const { return m_home.filePath(u"config/Horavox/Horavox.conf"_s); }

    void store(const QByteArray &ini)
    {
        // Opening for writing empties the old file, and leaving the scope closes it, so a launch
        // that follows reads the whole new text.
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }

    QByteArray stored() const
    {
        QFile f(settingsFile());
        // A missing or unreadable file gives an empty array, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QProcessEnvironment environment(bool withCharacters) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"HOME"_s, m_home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"run"_s));
        // Without characters the variable points at a folder that start() created and left empty,
        // so no character can be found there.
        env.insert(u"HORAVOX_CHARACTERS"_s, withCharacters ? QStringLiteral(HORAVOX_CHARACTER_DIR)
                                                           : m_home.filePath(u"empty"_s));
        return env;
    }

    void launch(bool withCharacters)
    {
        m_program.setProcessEnvironment(environment(withCharacters));
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(HORAVOX_BINARY), {});
        QVERIFY(m_program.waitForStarted(5000));
        // Times from elapsedMs() count from here, once the process is running, so the start of
        // Xvfb is not part of them.
        m_clock.start();
    }

    qint64 elapsedMs() const { return m_clock.elapsed(); }
    QProcess &program() { return m_program; }

    // The program's visible top-level windows (all are titled "Horavox").
    QList<Window> windows() const
    {
        QProcess xdo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        xdo.setProcessEnvironment(env);
        // The search result is a list of windows, and %@ applies getwindowgeometry to each of them
        // in the same call. With no match the list stays empty.
        xdo.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Horavox$"_s,
                                 u"getwindowgeometry"_s, u"--shell"_s, u"%@"_s});
        xdo.waitForFinished(5000);
        QList<Window> list;
        Window w;
        int x = 0, y = 0;
        for (const QByteArray &raw : xdo.readAllStandardOutput().split('\n')) {
            const QByteArray line = raw.trimmed();
            const QByteArray value = line.mid(line.indexOf('=') + 1);
            if (line.startsWith("WINDOW="))
                w.id = value.toLongLong();
            else if (line.startsWith("X="))
                x = value.toInt();
            else if (line.startsWith("Y="))
                y = value.toInt();
            else if (line.startsWith("WIDTH="))
                w.geometry = QRect(x, y, value.toInt(), 0);
            else if (line.startsWith("HEIGHT=")) {
                // HEIGHT comes last in each block, so the window is complete only here. X=100,
                // Y=200, WIDTH=103, HEIGHT=44 gives a rectangle at (100, 200) with the size of
                // kClock.
                w.geometry.setHeight(value.toInt());
                list.append(w);
            }
        }
        return list;
    }

    bool xdotool(const QStringList &args) const
    {
        QProcess xdo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        xdo.setProcessEnvironment(env);
        xdo.start(u"xdotool"_s, args);
        return xdo.waitForFinished(5000) && xdo.exitCode() == 0;
    }

private:
    // Declared first and so destroyed last: the folders outlive the processes that use them.
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QString m_display;
    QProcess m_program;
    QElapsedTimer m_clock;
};

// The title is the same for all windows, so the exact size is what tells splash and clock apart; a
// change of either layout must be followed here.
const QSize kSplash(480, 271);
const QSize kClock(103, 44);

std::optional<Window> find(const QList<Window> &windows, const QSize &size)
{
    for (const Window &w : windows)
        if (w.geometry.size() == size)
            return w;
    return std::nullopt;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startupAndSigterm();
    void characterMissing();
};

void TestProgram::startupAndSigterm()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    s.store("[Data]\nFormX=1500\nFormY=3000\nAnnounce=30\n");
    s.launch(true);

    // -1 means not seen yet; each time is set once, at the first poll that shows the event.
    qint64 splashAt = -1, clockAt = -1, movedAt = -1;
    QRect firstClock;
    while (s.elapsedMs() < 12000 && movedAt < 0) {
        const QList<Window> wins = s.windows();
        // Taken after the window query, so a time is never earlier than the sight it records,
        // though it may be late by one poll.
        const qint64 now = s.elapsedMs();
        if (splashAt < 0 && find(wins, kSplash))
            splashAt = now;
        if (const auto clock = find(wins, kClock)) {
            if (clockAt < 0) {
                clockAt = now;
                firstClock = clock->geometry;
            }
            // The stored position is in fifteenths of a pixel: 1500 / 15 = 100 and 3000 / 15 =
            // 200.
            if (clock->geometry.topLeft() == QPoint(100, 200))
                movedAt = now;
        }
        QTest::qWait(50);
    }
    QVERIFY2(splashAt >= 0, "no splash");
    QVERIFY2(clockAt > splashAt, "the clock window came before the splash");
    // At about 3 s, centred on the 1280x800 screen.
    QVERIFY2(clockAt >= 1500 && clockAt <= 4500, qPrintable(QString::number(clockAt)));
    // The tolerance absorbs rounding: a 103x44 window centred on the screen starts at (588, 378),
    // and QRect::center() gives (639, 399), one off on each axis.
    QVERIFY2(qAbs(firstClock.center().x() - 640) <= 2 && qAbs(firstClock.center().y() - 400) <= 2,
             qPrintable(u"%1,%2"_s.arg(firstClock.x()).arg(firstClock.y())));
    // About two seconds later, at the stored position.
    QVERIFY2(movedAt > 0, "the clock window never moved to the stored position");
    QVERIFY2(movedAt - clockAt >= 1000 && movedAt - clockAt <= 3500,
             qPrintable(QString::number(movedAt - clockAt)));
    QVERIFY(!find(s.windows(), kSplash));

    // Let the character settle, then end the program as a session would.
    QTest::qWait(500);
    QCOMPARE(s.program().state(), QProcess::Running);
    ::kill(pid_t(s.program().processId()), SIGTERM);
    QVERIFY(s.program().waitForFinished(10000));
    // A process that dies of the signal itself is reported as a crash, so this shows that the
    // program caught SIGTERM and left in order.
    QCOMPARE(s.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program().exitCode(), 0);
    const QString saved = QString::fromUtf8(s.stored());
    // The first three entries were stored above and must survive; the others were not in the file,
    // so the program wrote them itself. The newline pins the whole value: "Announce=30\n" does not
    // match Announce=300.
    for (const char *entry : {"Announce=30\n", "FormX=1500\n", "FormY=3000\n",
                              "StartupMessage=Welcome to Horavox\n", "ForeColour=-2147483640\n",
                              "BackColour=-2147483643\n", "charhide=False\n",
                              "QuietTime=Sleep time not set\n", "AlarmTime=Alarm not set\n"})
        QVERIFY2(saved.contains(QLatin1String(entry)), qPrintable(saved));
}

void TestProgram::characterMissing()
{
    Session s;
    QVERIFY2(s.start(), "Xvfb did not start");
    const QByteArray before = "[Data]\nLastCharacter=Absent\nFormX=1500\nAnnounce=60\n";
    s.store(before);
    s.launch(false);

    std::optional<Window> box;
    while (s.elapsedMs() < 12000 && !box) {
        // Whatever has neither known size is taken for the message box, so splash and clock may be
        // up at the same time without being mistaken for it.
        for (const Window &w : s.windows())
            if (w.geometry.size() != kSplash && w.geometry.size() != kClock)
                box = w;
        if (!box)
            QTest::qWait(100);
    }
    QVERIFY2(box, "no message box titled Horavox");
    // Checked while the box is still open and again after the exit, so a save at either moment is
    // caught.
    QCOMPARE(s.stored(), before);

    // OK ends the program at once, without saving.
    QVERIFY(s.xdotool({u"windowfocus"_s, u"--sync"_s, QString::number(box->id)}));
    QVERIFY(s.xdotool({u"key"_s, u"Return"_s}));
    QVERIFY(s.program().waitForFinished(10000));
    // Exit code 1 sets this end apart from the ordinary one, which gives 0 above.
    QCOMPARE(s.program().exitCode(), 1);
    QCOMPARE(s.stored(), before);
}

// The test process opens no window and needs no display of its own; only the launched program
// connects to Xvfb.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
