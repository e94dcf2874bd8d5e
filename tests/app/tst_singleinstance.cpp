// The lock and socket that keep Horavox to one clock per user and display.
#include "app/singleinstance.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;
using horavox::app::SingleInstance;

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void displayKeys_data();
    void displayKeys();
    void secondClaimActivatesTheFirst();
    void crashedRunIsTakenOver();
    void endedRunLeavesTheLockFree();
    void lockThatIsALinkIsNotFollowed();
    void strangersDoNotStopTheRequest();
    void otherFileAtTheSocketIsLeftAlone();
};

// Another start on display _0: it blocks while it asks, so it runs on a
// thread of its own while the first answers from this thread's loop.
static SingleInstance::Role startAnother(const QString &folder)
{
    // The wait below ends when this value changes, so -1 must not be the value of a Role.
    std::atomic<int> role = -1;
    std::thread starter([&] { role = int(SingleInstance(folder, u"_0"_s).claim()); });
    while (role == -1)
        QTest::qWait(10);
    // Joining before the role is in would stop the loop that has to answer the starter. The
    // thread's temporary instance is destroyed after role is set, so join() also waits for its
    // cleanup.
    starter.join();
    return SingleInstance::Role(role.load());
}

void TestSingleInstance::displayKeys_data()
{
    QTest::addColumn<QString>("x11");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("key");
    // With both displays given, X11 wins, and its colon becomes an underscore: ":0" gives "_0",
    // the key most tests here use.
    QTest::newRow("x11") << u":0"_s << u"wayland-0"_s << u"_0"_s;
    QTest::newRow("screen") << u"localhost:10.0"_s << QString() << u"localhost_10.0"_s;
    QTest::newRow("wayland only") << QString() << u"wayland-1"_s << u"wayland-wayland-1"_s;
    QTest::newRow("none") << QString() << QString() << u"none"_s;
    // Slashes become underscores while dots stay, so the key remains a single file name and cannot
    // lead out of the runtime folder.
    QTest::newRow("path parts") << u"../../x/y"_s << QString() << u".._.._x_y"_s;
}

void TestSingleInstance::displayKeys()
{
    QFETCH(QString, x11);
    QFETCH(QString, wayland);
    QFETCH(QString, key);
    QCOMPARE(horavox::app::displayKey(x11, wayland), key);
}

void TestSingleInstance::secondClaimActivatesTheFirst()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path(), u"_0"_s);
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    // Another display has a clock of its own.
    SingleInstance otherDisplay(dir.path(), u"_1"_s);
    QCOMPARE(otherDisplay.claim(), SingleInstance::Role::Primary);

    QCOMPARE(startAnother(dir.path()), SingleInstance::Role::Secondary);
    // Read without a further wait: the request must have reached first by the time the other start
    // has its answer.
    QCOMPARE(activated.size(), 1);
}

void TestSingleInstance::crashedRunIsTakenOver()
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(u"horavox-_0.socket"_s);
    // A run that ends without cleaning up leaves its lock file and socket.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        SingleInstance crashed(dir.path(), u"_0"_s);
        // _exit() runs no destructors, so the claimed lock file and socket stay behind as after a
        // crash. The exit status carries the result to the parent: 0 for Primary, 1 for anything
        // else.
        _exit(crashed.claim() == SingleInstance::Role::Primary ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo::exists(socket));
    QVERIFY(QFileInfo::exists(dir.filePath(u"horavox-_0.lock"_s)));

    SingleInstance next(dir.path(), u"_0"_s);
    // The lock file is still there, so its presence alone must not count as a running clock.
    QCOMPARE(next.claim(), SingleInstance::Role::Primary);
    QCOMPARE(next.socketPath(), socket);
    QSignalSpy activated(&next, &SingleInstance::activationRequested);
    QCOMPARE(startAnother(dir.path()), SingleInstance::Role::Secondary);
    QCOMPARE(activated.size(), 1);
}

void TestSingleInstance::endedRunLeavesTheLockFree()
{
    QTemporaryDir dir;
    {
        // The inner block destroys first before the folder is checked; here, unlike in the crash
        // test, the destructor runs.
        SingleInstance first(dir.path(), u"_0"_s);
        QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    }
    // Nothing is left behind in the runtime folder.
    QVERIFY(QDir(dir.path()).isEmpty());
    SingleInstance next(dir.path(), u"_0"_s);
    QCOMPARE(next.claim(), SingleInstance::Role::Primary);
    // Still the one clock: a further start finds it.
    QCOMPARE(startAnother(dir.path()), SingleInstance::Role::Secondary);
}

void TestSingleInstance::lockThatIsALinkIsNotFollowed()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"elsewhere"_s);
    // The link points to a file that does not exist. A claim that opened the lock through it would
    // create that file, which the last check rules out.
    QVERIFY(QFile::link(target, dir.filePath(u"horavox-_0.lock"_s)));
    SingleInstance instance(dir.path(), u"_0"_s);
    QCOMPARE(instance.claim(), SingleInstance::Role::Failed);
    QVERIFY(!instance.error().isEmpty());
    QVERIFY(!QFileInfo::exists(target));
}

// A raw connection to the socket, to play a peer that is not a clock.
static int connectRaw(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // memcpy copies no terminator; the zeroed struct supplies it, so the path must be shorter than
    // sun_path.
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // Connecting to a listening Unix socket succeeds once the connection is queued, so this can
    // run on the same thread as the server, before its event loop accepts anything.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void TestSingleInstance::strangersDoNotStopTheRequest()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path(), u"_0"_s);
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(first.socketPath()).constData(), &st), 0);
    // The mask drops the file type bits; what is left must let the owner alone read and write.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    // One peer says nothing, one sends another request, one floods without a newline.
    const int silent = connectRaw(first.socketPath());
    const int wrong = connectRaw(first.socketPath());
    const int flood = connectRaw(first.socketPath());
    QVERIFY(silent >= 0 && wrong >= 0 && flood >= 0);
    QCOMPARE(::send(wrong, "quit\n", 5, MSG_NOSIGNAL), ssize_t(5));
    const QByteArray junk(4096, 'x');
    QCOMPARE(::send(flood, junk.constData(), std::size_t(junk.size()), MSG_NOSIGNAL), ssize_t(junk.size()));
    // Both are let go without a reply.
    const auto closedByPeer = [](int fd) {
        char c = 0;
        // Zero means the other end has closed, while EAGAIN or EWOULDBLOCK means it is open with
        // nothing to read. Other errors count as closed too, since closing with unread data can
        // show up as a reset. MSG_DONTWAIT keeps the call from blocking the loop the server runs
        // on.
        const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };
    QTRY_VERIFY(closedByPeer(wrong));
    QTRY_VERIFY(closedByPeer(flood));
    QCOMPARE(activated.size(), 0);

    // The silent peer is still connected here, so an idle connection must not hold up a real
    // request.
    QCOMPARE(startAnother(dir.path()), SingleInstance::Role::Secondary);
    QCOMPARE(activated.size(), 1);
    for (int fd : {silent, wrong, flood})
        ::close(fd);
}

void TestSingleInstance::otherFileAtTheSocketIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"horavox-_0.socket"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    SingleInstance instance(dir.path(), u"_0"_s);
    // A socket left by a crash is taken over, but an ordinary file at the same path makes the
    // claim fail, with an error naming the path and the contents untouched.
    QCOMPARE(instance.claim(), SingleInstance::Role::Failed);
    QVERIFY2(instance.error().contains(path), qPrintable(instance.error()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine"));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
