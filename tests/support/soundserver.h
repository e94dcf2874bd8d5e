// A PulseAudio server of a test's own: a private runtime folder and home,
// null sinks only, killed like a crash and started again at will. pactl and
// parec reach it through environment(); pointHere() sends this process's own
// libpulse connections to it.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace horavox::test {

class SoundServer
{
public:
    // The first sink is the default one.
    explicit SoundServer(QStringList sinks = {QStringLiteral("nullsink")}) : m_sinks(std::move(sinks)) {}
    ~SoundServer() { kill(); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + runtimeDir() + QStringLiteral("/pulse/native"));
        env.remove(QStringLiteral("PULSE_SINK"));
        return env;
    }

    QString runtimeDir() const { return m_home.filePath(QStringLiteral("run")); }

    // Clients of this process connect to this server from now on.
    void pointHere() const
    {
        const QProcessEnvironment env = environment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "PULSE_SERVER"})
            qputenv(name, env.value(QLatin1String(name)).toLocal8Bit());
        qunsetenv("PULSE_SINK");
    }

    // Starts it and waits until it takes connections.
    bool start()
    {
        if (!m_home.isValid())
            return false;
        QDir().mkpath(runtimeDir());
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QStringList args{QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--log-level=0"),
                         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--load=module-native-protocol-unix")};
        for (const QString &sink : m_sinks)
            args << QStringLiteral("--load=module-null-sink sink_name=") + sink;
        m_server.setProcessEnvironment(environment());
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"), args);
        if (!m_server.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && m_server.state() == QProcess::Running) {
            if (pactl({QStringLiteral("info")}, nullptr))
                return pactl({QStringLiteral("set-default-sink"), m_sinks.first()}, nullptr);
            QTest::qWait(50);
        }
        return false;
    }

    // Gone at once, as when it crashes.
    void kill()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.kill();
        m_server.waitForFinished(5000);
    }

    // Stopped and let go on again, as a debugger or a frozen session does:
    // its connections stay open meanwhile, and nothing is answered.
    bool pause() const { return send(SIGSTOP); }
    bool resume() const { return send(SIGCONT); }

    bool pactl(const QStringList &args, QByteArray *out) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("pactl"), args);
        const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput();
        return ok;
    }

    // The sink of each stream playing now, by name.
    QStringList streamSinks() const
    {
        QByteArray sinks;
        QByteArray inputs;
        if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks)
            || !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &inputs))
            return {};
        QHash<QByteArray, QString> names;
        for (const QByteArray &line : sinks.split('\n'))
            if (const QList<QByteArray> f = line.split('\t'); f.size() > 1)
                names.insert(f[0], QString::fromUtf8(f[1]));
        QStringList out;
        for (const QByteArray &line : inputs.split('\n'))
            if (const QList<QByteArray> f = line.split('\t'); f.size() > 1)
                out << names.value(f[1], QString::fromUtf8(f[1]));
        return out;
    }

    // The program of each client connected now (pactl's own among them).
    QStringList clients() const
    {
        QByteArray list;
        if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("clients")}, &list))
            return {};
        QStringList out;
        for (const QByteArray &line : list.split('\n'))
            if (const QList<QByteArray> f = line.split('\t'); f.size() > 2)
                out << QString::fromUtf8(f[2]);
        return out;
    }

    // What a sink plays, heard on its monitor as signed 16-bit mono.
    class Recording
    {
    public:
        Recording(const SoundServer &server, const QString &sink, int sampleRate)
        {
            m_parec.setProcessEnvironment(server.environment());
            m_parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                                    QStringLiteral("--rate=%1").arg(sampleRate),
                                                    QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                                    QStringLiteral("--latency-msec=20")});
        }
        ~Recording()
        {
            m_parec.kill();
            m_parec.waitForFinished(3000);
        }
        // True once the monitor delivers (its silence at first).
        bool listening()
        {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000 && m_parec.state() != QProcess::NotRunning && m_pcm.isEmpty()) {
                m_parec.waitForReadyRead(100);
                m_pcm += m_parec.readAllStandardOutput();
            }
            return !m_pcm.isEmpty();
        }
        // The largest sample heard so far, 0..1; waits up to ms for one above atLeast.
        double peak(double atLeast, int ms)
        {
            QElapsedTimer t;
            t.start();
            double best = 0;
            qsizetype from = 0;
            do {
                m_parec.waitForReadyRead(50);
                m_pcm += m_parec.readAllStandardOutput();
                const auto *s = reinterpret_cast<const qint16 *>(m_pcm.constData());
                for (qsizetype i = from; i < m_pcm.size() / 2; ++i)
                    best = std::max(best, std::abs(s[i] / 32768.0));
                from = m_pcm.size() / 2;
            } while (best < atLeast && t.elapsed() < ms && m_parec.state() != QProcess::NotRunning);
            return best;
        }

    private:
        QProcess m_parec;
        QByteArray m_pcm;
    };

private:
    bool send(int signal) const
    {
        return m_server.state() == QProcess::Running && ::kill(pid_t(m_server.processId()), signal) == 0;
    }

    QStringList m_sinks;
    QTemporaryDir m_home;
    QProcess m_server;
};

} // namespace horavox::test
