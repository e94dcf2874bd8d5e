// What the runtime's windows need to know about the desktop they are on.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRect>

#include <memory>

class QImage;
class QPainter;
class QRegion;
class QWidget;
class QWindow;

namespace horavox::agent {

// Call before the application object is made. The runtime's windows are
// small and change picture often; Qt's shared-memory transfer of window
// pixels waits for the X server to finish with the last picture before each
// paint, a round trip per frame, so pictures go over the socket instead
// (unless the user chose otherwise).
void prepareWindowSystem();

// True when a compositor blends translucent windows. Without one (X11 with no
// owner of _NET_WM_CM_S0) translucent pixels show black, so windows cut
// themselves to shape instead. Asks the X server each time: two round trips.
bool compositorRunning();

// Whether a compositor is running, known without asking: asked once, then
// followed as the X server reports each change of the compositor selection's
// owner (XFixes), so windows can follow a compositor that comes or goes.
class CompositorWatch final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    CompositorWatch();
    ~CompositorWatch() override;

    bool running() const { return m_running; }
    // The X server reports changes (false elsewhere: nothing changes there).
    bool following() const { return m_selection != 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void changed(bool running);

private:
    bool m_running = true;
    quint32 m_selection = 0;    // the selection's atom
    quint8 m_notifyEvent = 0;   // the XFixes selection-notify event code
};

// Sets the shape of a native window. Without a compositor the X server
// exposes all that a new shape adds, and Qt answers each exposure with a
// flush of its own, though the picture that comes with the shape repaints
// that part anyway: the window is kept from being sent those exposures, and
// what the shape adds outside the repaint is handed back to be repainted.
class WindowShaper final
{
public:
    explicit WindowShaper(QWindow *window);
    WindowShaper(const WindowShaper &) = delete;
    WindowShaper &operator=(const WindowShaper &) = delete;

    // repainted: window pixels painted anew after the shape is set (empty:
    // none). Returns what of the new shape, window pixels, still needs a
    // repaint for want of its exposure (empty when repainted covers it).
    QRegion setShape(const QRegion &shape, const QRect &repainted);
    QWindow *window() const { return m_window; }

private:
    QWindow *m_window;
    void *m_connection = nullptr;   // X11's, when the window is on it
    // The events Qt selected on the native window, asked for once per
    // native window and set of window flags (Qt selects anew on a change).
    quint32 m_eventMask = 0;
    quint32 m_maskedWindow = 0;
    int m_maskedFlags = 0;
};

// The shaper of a widget's native window (made first when need be), kept in held.
WindowShaper &windowShaper(QWidget *widget, std::unique_ptr<WindowShaper> &held);

// The window setup every character and balloon window shares: frameless,
// translucent, above other windows, out of the taskbar, never activated by
// showing, never keeping the program alive.
void makeAgentWindow(QWidget *window);

// Draws image at the painter's origin, as a window paints its picture. Qt's
// painter spreads a clipped copy of more than a few dozen rows over its
// thread pool, waking its threads at each paint: copied in strips of a few
// rows, the picture stays on the painting thread.
void drawClipped(QPainter &painter, const QImage &image);

// Asks the window manager to keep a top-level window out of the taskbar and
// the pager, each time the window is shown. Call it once, before the first show.
void keepOutOfTaskbar(QWidget *window);

} // namespace horavox::agent
