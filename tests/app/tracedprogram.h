// The real program with the runtime's request trace on its error output.
#pragma once

#include <QtTest>

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace horavox::test {

class TracedProgram
{
public:
    explicit TracedProgram(QProcessEnvironment env)
    {
        env.insert(u"QT_LOGGING_RULES"_s, u"horavox.agent.debug=true"_s);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(HORAVOX_BINARY), {});
    }
    ~TracedProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QProcess &process() { return m_process; }
    // Every trace line so far.
    QStringList lines()
    {
        read();
        return m_lines;
    }
    qsizetype lineCount()
    {
        read();
        return m_lines.size();
    }

    // The first trace line from index `from` on that matches, waiting up to ms for it.
    QString waitFor(const QRegularExpression &pattern, qsizetype from, int ms)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            read();
            for (qsizetype i = from; i < m_lines.size(); ++i)
                if (pattern.match(m_lines[i]).hasMatch())
                    return m_lines[i];
            if (t.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(100);
        }
    }

private:
    void read()
    {
        m_pending += m_process.readAllStandardError();
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(nl));
            m_pending.remove(0, nl + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

} // namespace horavox::test
