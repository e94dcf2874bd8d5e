/*
 * A signal's number travels as one byte from the handler, through a socket pair, to the event
 * loop, where slots may do what a handler must not. The pair is global because a handler is given
 * no object, so only one ShutdownSignals may exist at a time. The constructor opens the pair
 * before installing the handlers, and the destructor undoes this in reverse.
 */
#include "app/shutdownsignals.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace horavox::app {

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int sig)
{
    // Signal numbers fit in a byte: SIGTERM goes through as 15.
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
} // namespace

ShutdownSignals::ShutdownSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ShutdownSignals::readPipe);

    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

ShutdownSignals::~ShutdownSignals()
{
    // Default actions come back first, so that no handler writes to a closed descriptor.
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
    m_notifier.reset();
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Takes one byte per activation; the notifier fires again while more are waiting.
void ShutdownSignals::readPipe()
{
    unsigned char byte = 0;
    if (::read(g_pipe[1], &byte, 1) == 1)
        Q_EMIT received(byte);
}

} // namespace horavox::app
