// A Unix-domain socket in the user's runtime folder that answers one-line
// requests, and the call that asks one. Plain sockets: the one request the
// program takes does not need a network library loaded into every start.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace horavox::app {

class LineServer : public QObject
{
    Q_OBJECT
public:
    // Gets each request line (its newline included) and returns the reply,
    // or nothing to close without one.
    using Handler = std::function<QByteArray(const QByteArray &line)>;

    LineServer(Handler handler, QObject *parent = nullptr);
    ~LineServer() override;

    // Listens at path, for its user alone. A socket file already there is
    // replaced (the caller holds the lock that says it is stale); any other
    // kind of file is left alone and fails the call.
    bool listen(const QString &path);
    QString errorString() const { return m_error; }

private:
    struct Peer;
    void acceptPeers();
    void readPeer(Peer *peer);
    void dropPeer(Peer *peer);

    Handler m_handler;
    int m_fd = -1;
    QString m_path;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

enum class AskResult { NoListener, NoAnswer, Answered };

// Connects to path, sends request and waits up to timeoutMs for one line of
// reply (stored in reply, newline included). NoListener: nothing accepts at
// path (yet); NoAnswer: something accepted but did not answer in time.
AskResult askLine(const QString &path, const QByteArray &request, QByteArray *reply, int timeoutMs);

} // namespace horavox::app
