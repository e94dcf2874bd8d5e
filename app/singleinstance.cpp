#include "app/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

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
      m_lock(QDir(folder).filePath(QStringLiteral("horavox-%1.lock").arg(display)))
{
    // Never stale by age: only a lock whose process has gone is taken over.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim()
{
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError)
            return askRunning() ? Role::Secondary : Role::Failed;
        m_error = QStringLiteral("cannot create the lock file beside %1").arg(m_socketPath);
        return Role::Failed;
    }
    // The lock is ours, so a socket file still there is a crashed run's.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        m_server.reset();
        return Role::Failed;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is understood; anything else is dropped.
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > kActivate.size())
                        peer->disconnectFromServer();
                    return;
                }
                if (peer->readLine(kActivate.size() + 1) == kActivate) {
                    peer->write(kAcknowledge);
                    Q_EMIT activationRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return Role::Primary;
}

bool SingleInstance::askRunning()
{
    QElapsedTimer waited;
    waited.start();
    do {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(1000)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(1000);
            while (!socket.canReadLine() && socket.waitForReadyRead(2000)) {
            }
            if (socket.readLine() == kAcknowledge)
                return true;
            m_error = QStringLiteral("the running Horavox did not answer");
            return false;
        }
        QThread::msleep(100);
    } while (waited.elapsed() < kConnectPatienceMs);
    m_error = QStringLiteral("the running Horavox cannot be reached at %1").arg(m_socketPath);
    return false;
}

} // namespace horavox::app
