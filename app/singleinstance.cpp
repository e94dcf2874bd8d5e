#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavox::app {

namespace {
const QByteArray kActivate("activate\n");
const QByteArray kAcknowledge("ok\n");
// A running instance may still be setting up its socket (its lock is taken
// first): the second start tries again for this long.
constexpr int kConnectPatienceMs = 5000;
} // namespace

QString displayKey(const QString &x11Display, const QString &waylandDisplay)
{
    QString key = !x11Display.isEmpty()       ? x11Display
                  : !waylandDisplay.isEmpty() ? QStringLiteral("wayland-") + waylandDisplay
                                              : QStringLiteral("none");
    for (QChar &c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            c = u'_';
    return key.left(64);
}

SingleInstance::SingleInstance(const QString &folder, const QString &display, QObject *parent)
    : QObject(parent),
      m_socketPath(QDir(folder).filePath(QStringLiteral("horavox-%1.socket").arg(display))),
      m_lockPath(QDir(folder).filePath(QStringLiteral("horavox-%1.lock").arg(display)))
{
}

SingleInstance::~SingleInstance()
{
    // The socket first: once the lock is free, the next clock's socket may
    // take its place.
    m_server.reset();
    // Removed while still locked, so that no later start locks this file.
    if (m_lockFd >= 0) {
        ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(m_lockFd);
    }
}

SingleInstance::Role SingleInstance::claim()
{
    // An advisory lock of the kernel's, let go when the process ends however
    // it ends: no stale lock to judge, and nothing written or synced to disk.
    const QByteArray lockPath = QFile::encodeName(m_lockPath);
    for (int attempt = 0; m_lockFd < 0; ++attempt) {
        if (attempt == 5) {
            m_error = QStringLiteral("the lock file %1 keeps being replaced").arg(m_lockPath);
            return Role::Failed;
        }
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = QStringLiteral("cannot open the lock file %1: %2")
                          .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno)));
            return Role::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (why == EWOULDBLOCK)
                return askRunning() ? Role::Secondary : Role::Failed;
            m_error = QStringLiteral("cannot lock %1: %2")
                          .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(why)));
            return Role::Failed;
        }
        // A clock that was ending removes its file: if that happened after it
        // was opened here, the lock is on a file no later start sees.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::lstat(lockPath.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            m_lockFd = fd;
        else
            ::close(fd);
    }
    // The lock is ours, so a socket file still there is a crashed run's.
    m_server = std::make_unique<LineServer>([this](const QByteArray &line) {
        // Only the one request is understood; anything else is dropped.
        if (line != kActivate)
            return QByteArray();
        Q_EMIT activationRequested();
        return kAcknowledge;
    });
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        m_server.reset();
        return Role::Failed;
    }
    return Role::Primary;
}

bool SingleInstance::askRunning()
{
    QElapsedTimer waited;
    waited.start();
    do {
        QByteArray reply;
        switch (askLine(m_socketPath, kActivate, &reply, 2000)) {
        case AskResult::Answered:
            if (reply == kAcknowledge)
                return true;
            [[fallthrough]];
        case AskResult::NoAnswer:
            m_error = QStringLiteral("the running Horavox did not answer");
            return false;
        case AskResult::NoListener:
            break;
        }
        QThread::msleep(100);
    } while (waited.elapsed() < kConnectPatienceMs);
    m_error = QStringLiteral("the running Horavox cannot be reached at %1").arg(m_socketPath);
    return false;
}

} // namespace horavox::app
