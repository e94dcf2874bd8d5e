// The listening key: held anywhere on the desktop, it makes the character
// listen. It is grabbed from the X server, so it works whichever window has
// the focus; elsewhere (Wayland, offscreen) no key can be grabbed.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace horavox::agent {

// The keys offered for listening: keys that type nothing and that other
// programs seldom use.
struct ListeningKey
{
    QString name;    // as stored and shown
    quint32 keysym;  // X11 keysym
};
const QList<ListeningKey> &listeningKeys();
// The key of that name; the first (Scroll Lock) for a name not offered.
const ListeningKey &listeningKey(const QString &name);

class ListeningKeyGrab : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit ListeningKeyGrab(QObject *parent = nullptr);
    ~ListeningKeyGrab() override;

    // Grabs the key, letting go of the one held before. False when it cannot
    // be had: not on X11, not on this keyboard, or taken by another program.
    bool grab(const ListeningKey &key);
    void release();
    bool grabbed() const { return m_keycode != 0; }
    // Why the last grab failed.
    const QString &error() const { return m_error; }
    bool held() const { return m_held; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void pressed();
    void released();

private:
    quint8 m_keycode = 0;
    bool m_held = false;
    QString m_error;
    // The X server repeats a held key as release and press pairs; a release
    // counts only when no press follows at once.
    QTimer m_releaseDelay;
};

} // namespace horavox::agent
