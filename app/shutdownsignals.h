// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the event loop
// (a self-pipe written by the handler, read through a QSocketNotifier).
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace horavox::app {

class ShutdownSignals : public QObject
{
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject *parent = nullptr);
    ~ShutdownSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace horavox::app
