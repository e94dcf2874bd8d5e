#include "core/wallclockwatch.h"

#include <QSocketNotifier>

#ifdef __linux__
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace horavox::core {

WallClockWatch::WallClockWatch(QObject *parent) : QObject(parent)
{
#ifdef __linux__
    // A wall-clock timer set far in the future never expires; the kernel
    // cancels it whenever the clock is set and on resume, and that is the news.
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    if (!arm()) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WallClockWatch::readable);
#endif
}

WallClockWatch::~WallClockWatch()
{
#ifdef __linux__
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool WallClockWatch::arm()
{
#ifdef __linux__
    itimerspec farFuture{};
    farFuture.it_value.tv_sec = 253402300799; // 9999-12-31 23:59:59 UTC
    return timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farFuture, nullptr) == 0;
#else
    return false;
#endif
}

void WallClockWatch::readable()
{
#ifdef __linux__
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    if (n < 0 && errno == EAGAIN)
        return;
    // ECANCELED: the clock was set. A cancelled timer stays cancelled until armed again.
    arm();
    Q_EMIT jumped();
#endif
}

} // namespace horavox::core
