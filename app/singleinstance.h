// One running Horavox per user and display. The first process holds a lock
// on a file and listens on a local socket in the user's runtime folder; a
// later start finds the lock taken, asks the running one to come forward and
// ends. The lock goes with the process, however it ends.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "app/linesocket.h"

namespace horavox::app {

// The display the program shows on ($DISPLAY, else $WAYLAND_DISPLAY), made
// safe for a file name.
QString displayKey(const QString &x11Display, const QString &waylandDisplay);

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // folder: where the lock and the socket live (the runtime folder).
    SingleInstance(const QString &folder, const QString &display, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, Secondary, Failed };
    // Takes the lock and listens (Primary; a socket left by a crashed run is
    // taken over), or tells the running instance to come forward (Secondary).
    // Failed: neither worked; the program then runs on its own.
    Role claim();

    QString socketPath() const { return m_socketPath; }
    QString error() const { return m_error; }

Q_SIGNALS:
    // Another start asked for the clock.
    void activationRequested();

private:
    bool askRunning();

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    std::unique_ptr<LineServer> m_server;
    QString m_error;
};

} // namespace horavox::app
