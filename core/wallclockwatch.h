// Tells when the wall clock jumps: it was set, or the machine woke from
// suspend. The minute timer runs on the monotonic clock, which stands still
// during suspend, so without this the face could lag by up to a minute after
// a resume.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace horavox::core {

class WallClockWatch : public QObject
{
    Q_OBJECT
public:
    explicit WallClockWatch(QObject *parent = nullptr);
    ~WallClockWatch() override;

    // False where the platform cannot tell (then only the minute timer runs).
    bool isWatching() const { return m_fd >= 0; }

Q_SIGNALS:
    void jumped();

private:
    bool arm();
    void readable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace horavox::core
