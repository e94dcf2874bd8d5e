// One run of the real program on its own Xvfb display, with a private HOME
// and XDG folders, and a look at its windows through xdotool.
#pragma once

#include "tests/support/soundserver.h"

#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace horavox::test {

// How much slower than usual this machine runs the program (under the
// sanitizers, several times): HORAVOX_TEST_TIME_SCALE, at least 1.
inline double timeScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("HORAVOX_TEST_TIME_SCALE").toDouble(&ok);
    return ok && scale > 1 ? scale : 1.0;
}

// An upper bound on the program's own timing, widened on a slow machine.
inline int timeScaled(int ms)
{
    return int(ms * timeScale());
}

// How long to wait for something the program must show or do at all: a slow
// or busy machine only makes it come later.
inline int appearWithinMs()
{
    return timeScaled(60000);
}

struct Window
{
    qint64 id = 0;
    QRect geometry;
};

// One X display and one set of home folders for one run of the program.
class Session
{
public:
    bool start()
    {
        if (!m_home.isValid())
            return false;
        for (const char *sub : {"config/Horavox", "data", "run", "cache", "empty"})
            QDir().mkpath(m_home.filePath(QLatin1String(sub)));
        QFile::setPermissions(m_home.filePath(u"run"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                 u"-nolisten"_s, u"tcp"_s});
        if (!m_xvfb.waitForStarted(5000))
            return false;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // A busy machine may take longer than one wait to start it: wait on.
        while (!out.contains('\n') && t.elapsed() < appearWithinMs()
               && m_xvfb.state() == QProcess::Running) {
            m_xvfb.waitForReadyRead(500);
            out += m_xvfb.readAllStandardOutput();
        }
        if (!out.contains('\n'))
            return false;
        m_display = u":"_s + QString::fromLatin1(out.trimmed());
        return true;
    }

    ~Session()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(3000);
        }
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            m_wm.waitForFinished(3000);
        }
        stopSoundServer();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(3000);
    }

    QString settingsFile() const { return m_home.filePath(u"config/Horavox/Horavox.conf"_s); }

    void store(const QByteArray &ini)
    {
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }

    QByteArray stored() const
    {
        QFile f(settingsFile());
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
        env.insert(u"HORAVOX_CHARACTERS"_s, withCharacters ? QStringLiteral(HORAVOX_CHARACTER_DIR)
                                                           : m_home.filePath(u"empty"_s));
        if (m_soundStarted)
            env.insert(u"PULSE_SERVER"_s, m_sound.environment().value(u"PULSE_SERVER"_s));
        return env;
    }

    // readErrors: keep the program's standard error for program().readAllStandardError().
    void launch(bool withCharacters, bool readErrors = false)
    {
        m_program.setProcessEnvironment(environment(withCharacters));
        m_program.setProcessChannelMode(readErrors ? QProcess::ForwardedOutputChannel
                                                   : QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(HORAVOX_BINARY), {});
        QVERIFY(m_program.waitForStarted(5000));
        m_clock.start();
    }

    qint64 elapsedMs() const { return m_clock.elapsed(); }
    QProcess &program() { return m_program; }

    // The program's visible top-level windows (all are titled "Horavox").
    QList<Window> windows() const { return windowsNamed(u"^Horavox$"_s); }

    // The visible windows whose title matches the regular expression.
    QList<Window> windowsNamed(const QString &pattern) const
    {
        QByteArray out;
        xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern, u"getwindowgeometry"_s,
                 u"--shell"_s, u"%@"_s},
                &out);
        QList<Window> list;
        Window w;
        int x = 0, y = 0;
        for (const QByteArray &raw : out.split('\n')) {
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
                w.geometry.setHeight(value.toInt());
                list.append(w);
            }
        }
        return list;
    }

    // Runs xdotool on the session's display; out receives what it printed.
    bool xdotool(const QStringList &args, QByteArray *out = nullptr) const
    {
        return tool(u"xdotool"_s, args, out);
    }

    // Runs an X client program (xdotool, xprop) on the session's display.
    // xdotool walks the whole window tree and gives up, printing nothing, when
    // a window goes away under it (a window manager destroys a frame each time
    // a window is hidden): such a run tells nothing and is made again, so
    // that it never reads as "no such window".
    bool tool(const QString &program, const QStringList &args, QByteArray *out = nullptr) const
    {
        bool ok = false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess xdo;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"DISPLAY"_s, m_display);
            xdo.setProcessEnvironment(env);
            xdo.start(program, args);
            ok = xdo.waitForFinished(timeScaled(5000)) && xdo.exitCode() == 0;
            if (out)
                *out = xdo.readAllStandardOutput();
            if (ok || !xdo.readAllStandardError().contains("X Error of failed request"))
                break;
        }
        return ok;
    }

    QString display() const { return m_display; }

    // Starts a window manager (openbox) on the display and waits until it
    // has taken over.
    bool startWindowManager()
    {
        m_wm.setProcessEnvironment(environment(true));
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start(u"openbox"_s, {u"--sm-disable"_s});
        if (!m_wm.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < appearWithinMs()) {
            if (tool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}, &out)
                && out.contains("window id"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // A sound server of the session's own (a null sink), which the program
    // launched from now on uses; waits until it takes connections. Started
    // again after stopSoundServer(), it is a new server at the same address.
    bool startSoundServer()
    {
        m_soundStarted = true;
        return m_sound.start();
    }

    SoundServer &soundServer() { return m_sound; }

    // How many streams play on the session's sound server.
    int soundStreams() const { return int(m_sound.streamSinks().size()); }

    // Gone at once, as when it crashes.
    void stopSoundServer() { m_sound.kill(); }

private:
    SoundServer m_sound;
    bool m_soundStarted = false;
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QString m_display;
    QProcess m_program;
    QProcess m_wm;
    QElapsedTimer m_clock;
};

inline const QSize kSplash(480, 271);
inline const QSize kClock(103, 44);

inline std::optional<Window> find(const QList<Window> &windows, const QSize &size)
{
    for (const Window &w : windows)
        if (w.geometry.size() == size)
            return w;
    return std::nullopt;
}

} // namespace horavox::test
