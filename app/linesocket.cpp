#include "app/linesocket.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace horavox::app {

namespace {
// A request is one short line; a peer that sends more without a newline is
// not one of ours.
constexpr qsizetype kMaxRequest = 256;
// Peers that connect and never finish a line are let go beyond this many.
constexpr std::size_t kMaxPeers = 8;

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool socketAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof(address->sun_path))
        return false;
    std::memcpy(address->sun_path, name.constData(), std::size_t(name.size()));
    return true;
}
} // namespace

struct LineServer::Peer
{
    int fd = -1;
    QByteArray received;
    std::unique_ptr<QSocketNotifier> notifier;
};

LineServer::LineServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

LineServer::~LineServer()
{
    while (!m_peers.empty())
        dropPeer(m_peers.back().get());
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool LineServer::listen(const QString &path)
{
    sockaddr_un address;
    if (!socketAddress(path, &address)) {
        m_error = QStringLiteral("the socket path %1 is too long").arg(path);
        return false;
    }
    struct stat st{};
    if (::lstat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = QStringLiteral("cannot make a socket: %1").arg(lastError());
        return false;
    }
    // The runtime folder is the user's alone already; the socket is made so too.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        m_error = QStringLiteral("cannot listen at %1: %2").arg(path, lastError());
        ::close(fd);
        return false;
    }
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        m_error = QStringLiteral("cannot listen at %1: %2").arg(path, lastError());
        ::unlink(address.sun_path);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LineServer::acceptPeers);
    return true;
}

void LineServer::acceptPeers()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
                return;   // nothing more waiting (or a peer that already went)
            // Out of descriptors: the peer stays queued and would wake this
            // at once, round and round; look again in a while.
            m_notifier->setEnabled(false);
            QTimer::singleShot(500, this, [this] { m_notifier->setEnabled(true); });
            return;
        }
        if (m_peers.size() >= kMaxPeers)
            dropPeer(m_peers.front().get());
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Peer *raw = peer.get();
        connect(peer->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { readPeer(raw); });
        m_peers.push_back(std::move(peer));
    }
}

void LineServer::readPeer(Peer *peer)
{
    char buffer[kMaxRequest];
    const ssize_t n = ::recv(peer->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        dropPeer(peer);
        return;
    }
    peer->received.append(buffer, n);
    const qsizetype end = peer->received.indexOf('\n');
    if (end < 0) {
        if (peer->received.size() > kMaxRequest)
            dropPeer(peer);
        return;
    }
    const QByteArray reply = m_handler(peer->received.left(end + 1));
    // A short reply fits in an empty socket buffer at once.
    if (!reply.isEmpty())
        (void)::send(peer->fd, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL);
    dropPeer(peer);
}

void LineServer::dropPeer(Peer *peer)
{
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        if (it->get() != peer)
            continue;
        peer->notifier.reset();
        ::close(peer->fd);
        m_peers.erase(it);   // deletes peer
        return;
    }
}

AskResult askLine(const QString &path, const QByteArray &request, QByteArray *reply, int timeoutMs)
{
    sockaddr_un address;
    if (!socketAddress(path, &address))
        return AskResult::NoListener;
    // Not blocking: a clock that hangs lets its queue of waiting connections
    // fill, and a blocking connect would then wait for ever.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return AskResult::NoListener;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const bool queueFull = errno == EAGAIN;
        ::close(fd);
        return queueFull ? AskResult::NoAnswer : AskResult::NoListener;
    }
    AskResult result = AskResult::NoAnswer;
    if (::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        reply->clear();
        pollfd wait{fd, POLLIN, 0};
        while (!reply->endsWith('\n') && reply->size() < kMaxRequest
               && ::poll(&wait, 1, timeoutMs) > 0) {
            char buffer[kMaxRequest];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply->append(buffer, n);
        }
        if (reply->endsWith('\n'))
            result = AskResult::Answered;
    }
    ::close(fd);
    return result;
}

} // namespace horavox::app
