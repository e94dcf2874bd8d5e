// The character on a real X server: drawn without a black box whether or not
// a compositor blends translucent windows, and marked for window managers as
// a tool above the others, out of the taskbar. Runs agentprobe under its own Xvfb.
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Ends a child process, gently first.
void end(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// What a short-lived helper program writes to its standard output.
QByteArray output(const QProcessEnvironment &env, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

QImage screenshot(const QProcessEnvironment &env)
{
    return QImage::fromData(output(env, u"import"_s, {u"-window"_s, u"root"_s, u"png:-"_s}), "PNG");
}

int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// An X server of its own, on a display it picks, and what its clients need.
struct XServer
{
    XServer()
    {
        // -displayfd: the server picks a free display and tells us which.
        xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"640x480x24"_s, u"-nolisten"_s, u"tcp"_s});
        if (!xvfb.waitForStarted())
            return;
        QDeadlineTimer started(10000);
        while (!xvfb.canReadLine() && !started.hasExpired())
            xvfb.waitForReadyRead(200);
        const QString display = u":"_s + QString::fromLatin1(xvfb.readLine()).trimmed();
        if (display.size() <= 1)
            return;
        env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.path());
        ok = home.isValid();
    }
    ~XServer() { end(xvfb); }

    // Starts a client on this display.
    void start(QProcess &p, const QString &program, const QStringList &args = {}) const
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
    }

    QTemporaryDir home;
    QProcess xvfb;
    QProcessEnvironment env;
    bool ok = false;
};

// The character window's cut-out as the X server holds it: "64x117+32+6", or
// empty when the window has none.
QString shapeOf(const QProcessEnvironment &env)
{
    const QString info = QString::fromLocal8Bit(output(env, u"xwininfo"_s, {u"-name"_s, u"Merlin"_s, u"-shape"_s}));
    if (!info.contains(u"Window id:"_s))
        return u"(no window)"_s;
    return info.section(u"Window shape extents:"_s, 1).section(u'\n', 0, 0).trimmed();
}

class TestRuntimeX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shownCutOutAboveAndOffTheTaskbar_data();
    void shownCutOutAboveAndOffTheTaskbar();
    void cutOutFollowsACompositorThatComesAndGoes();
    void quitsWhenTheQuitFallsDueDuringLoading();
};

void TestRuntimeX11::initTestCase()
{
    for (const char *tool : {"Xvfb", "xcompmgr", "import", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(u"%1 is not installed (scripts/deps.sh test)"_s.arg(QLatin1String(tool))));
}

void TestRuntimeX11::shownCutOutAboveAndOffTheTaskbar_data()
{
    QTest::addColumn<bool>("compositor");
    QTest::newRow("shaped, no compositor") << false;
    QTest::newRow("translucent, compositor") << true;
}

void TestRuntimeX11::shownCutOutAboveAndOffTheTaskbar()
{
    QFETCH(bool, compositor);
    const XServer x;
    QVERIFY2(x.ok, "Xvfb did not start");
    const QProcessEnvironment &env = x.env;
    QProcess compmgr;
    if (compositor) {
        x.start(compmgr, u"xcompmgr"_s);
        QVERIFY(compmgr.waitForStarted());
    }
    QProcess probe;
    x.start(probe, QStringLiteral(HORAVOX_AGENTPROBE), {u"--backdrop"_s, u"--at"_s, u"100,100"_s});
    QVERIFY(probe.waitForStarted());

    // The character's middle is drawn (not backdrop) once it has come into view.
    QImage shot;
    QDeadlineTimer deadline(20000);
    bool shown = false;
    while (!shown && !deadline.hasExpired()) {
        QTest::qWait(250);
        shot = screenshot(env);
        shown = !shot.isNull() && distance(shot.pixelColor(164, 180), shot.pixelColor(20, 180)) > 60
                && distance(shot.pixelColor(300, 300), QColor(Qt::black)) > 60;
    }
    // What a window manager reads: above the others, out of the taskbar, a tool.
    const QString info = QString::fromLocal8Bit(output(env, u"xwininfo"_s, {u"-name"_s, u"Merlin"_s}));
    const QString id = info.section(u"Window id: "_s, 1).section(u' ', 0, 0);
    const QString props = QString::fromLocal8Bit(
        output(env, u"xprop"_s, {u"-id"_s, id, u"_NET_WM_STATE"_s, u"_NET_WM_WINDOW_TYPE"_s}));
    end(probe);
    end(compmgr);
    QVERIFY2(shown, "the character never appeared");
    for (const char *hint : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE",
                             "_NET_WM_WINDOW_TYPE_UTILITY"})
        QVERIFY2(props.contains(QLatin1String(hint)), qPrintable(props));
    // A corner of the character's frame, where nothing is drawn, shows what
    // lies behind it: the backdrop just outside the frame, not black.
    const QColor inside = shot.pixelColor(102, 102);
    const QColor outside = shot.pixelColor(96, 96);
    QVERIFY2(distance(inside, outside) < 24,
             qPrintable(u"frame corner %1, backdrop %2"_s.arg(inside.name(), outside.name())));
}

void TestRuntimeX11::cutOutFollowsACompositorThatComesAndGoes()
{
    // Without a compositor the window is cut to the character; one that
    // starts lets it blend (no cut-out), and when it stops the cut-out comes
    // back, while the character only stands there (no request asks to look).
    const XServer x;
    QVERIFY2(x.ok, "Xvfb did not start");
    QProcess probe;
    x.start(probe, QStringLiteral(HORAVOX_AGENTPROBE), {u"--at"_s, u"100,100"_s});
    QVERIFY(probe.waitForStarted());
    const auto waitFor = [&](auto &&done) {
        QDeadlineTimer deadline(20000);
        QString shape = shapeOf(x.env);
        while (!done(shape) && !deadline.hasExpired()) {
            QTest::qWait(100);
            shape = shapeOf(x.env);
        }
        return shape;
    };
    const auto cut = [](const QString &shape) { return !shape.isEmpty() && !shape.startsWith(u'('); };
    const QString first = waitFor(cut);
    QVERIFY2(cut(first), qPrintable(first));
    QProcess compmgr;
    x.start(compmgr, u"xcompmgr"_s);
    QVERIFY(compmgr.waitForStarted());
    const QString blended = waitFor([](const QString &shape) { return shape.isEmpty(); });
    end(compmgr);
    const QString again = waitFor(cut);
    end(probe);
    QVERIFY2(blended.isEmpty(), qPrintable(blended));
    QVERIFY2(cut(again), qPrintable(again));
}

void TestRuntimeX11::quitsWhenTheQuitFallsDueDuringLoading()
{
    // Four characters take longer to load than the 50 ms given: the quit
    // falls due before the event loop runs, and the probe must still end
    // (it used to run on for ever).
    const XServer x;
    QVERIFY2(x.ok, "Xvfb did not start");
    QProcess probe;
    x.start(probe, QStringLiteral(HORAVOX_AGENTPROBE), {u"--all"_s, u"100,300"_s, u"--quit-after"_s, u"0.05"_s});
    QVERIFY(probe.waitForStarted());
    const bool ended = probe.waitForFinished(60000);
    end(probe);
    QVERIFY2(ended, "the probe did not quit");
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestRuntimeX11)
#include "tst_runtime_x11.moc"
