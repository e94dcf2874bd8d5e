#include "agent/desktop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QList>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <algorithm>

#ifdef HORAVOX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <cstdlib>
#include <cstring>
#endif

namespace horavox::agent {

#ifdef HORAVOX_HAVE_XCB
namespace {

xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != u"xcb")
        return nullptr;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// The X event a native event is, when it is one of the given type.
template<typename Event>
const Event *xcbEvent(const QByteArray &eventType, void *message, quint8 type)
{
    if (eventType != "xcb_generic_event_t")
        return nullptr;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    return (event->response_type & 0x7f) == type ? reinterpret_cast<const Event *>(event) : nullptr;
}

} // namespace
#endif

#ifdef HORAVOX_HAVE_XCB
namespace {

bool owned(xcb_connection_t *c, xcb_atom_t selection)
{
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owner = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owner;
}

} // namespace
#endif

void prepareWindowSystem()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

bool compositorRunning()
{
#ifdef HORAVOX_HAVE_XCB
    if (QGuiApplication::platformName() == u"xcb") {
        xcb_connection_t *c = x11Connection();
        return c && owned(c, atom(c, "_NET_WM_CM_S0"));
    }
#endif
    // Wayland always composites; offscreen images keep their alpha.
    return true;
}

CompositorWatch::CompositorWatch()
{
    m_running = compositorRunning();
#ifdef HORAVOX_HAVE_XCB
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;   // no reports: what was asked at the start stands
    // The version must be agreed on this connection before XFixes is used
    // (Qt has done so already; asking again changes nothing).
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (selection == XCB_ATOM_NONE || !screen)
        return;
    m_selection = selection;
    m_notifyEvent = quint8(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    qApp->installNativeEventFilter(this);
    xcb_xfixes_select_selection_input(c, screen->root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked again now that changes are reported: one that came in between is not missed.
    m_running = owned(c, selection);
#endif
}

CompositorWatch::~CompositorWatch()
{
    if (m_selection && qApp)
        qApp->removeNativeEventFilter(this);
}

bool CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#ifdef HORAVOX_HAVE_XCB
    const auto *notify = xcbEvent<xcb_xfixes_selection_notify_event_t>(eventType, message, m_notifyEvent);
    if (!notify || notify->selection != m_selection)
        return false;
    const bool running = notify->owner != XCB_WINDOW_NONE;
    if (running != m_running) {
        m_running = running;
        Q_EMIT changed(running);
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    // Qt follows the same selection for its own use: the event is its too.
    return false;
}

WindowShaper::WindowShaper(QWindow *window) : m_window(window)
{
#ifdef HORAVOX_HAVE_XCB
    m_connection = x11Connection();
#endif
}

QRegion WindowShaper::setShape(const QRegion &shape, const QRect &repainted)
{
    // What the shape brings into view (no shape: the whole window).
    const QRect whole(QPoint(), m_window->size());
    const QRegion before = m_window->mask().isEmpty() ? QRegion(whole) : m_window->mask();
    const QRegion added = (shape.isEmpty() ? QRegion(whole) : shape) - before;
#ifdef HORAVOX_HAVE_XCB
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (c && !added.isEmpty()) {
        const auto id = xcb_window_t(m_window->winId());
        if (id != m_maskedWindow || int(m_window->flags()) != m_maskedFlags) {
            xcb_get_window_attributes_reply_t *reply =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
            m_eventMask = reply ? reply->your_event_mask : 0;
            m_maskedWindow = reply ? id : 0;
            m_maskedFlags = int(m_window->flags());
            free(reply);
        }
        if (m_maskedWindow != 0 && (m_eventMask & XCB_EVENT_MASK_EXPOSURE)) {
            // The exposures come of the shape request itself, while no
            // exposure is selected; the grab keeps any other client's
            // requests, and the exposures they bring, out of that moment.
            const quint32 quiet = m_eventMask & ~quint32(XCB_EVENT_MASK_EXPOSURE);
            xcb_grab_server(c);
            xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &quiet);
            m_window->setMask(shape);
            xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &m_eventMask);
            xcb_ungrab_server(c);
            if (repainted.contains(added.boundingRect()))
                return {};
            // A pixel more each way: the shape and the repaint are rounded
            // to device pixels apart.
            const QRect r = added.boundingRect();
            return QRegion(r.adjusted(-1, -1, 1, 1) & whole) - repainted;
        }
    }
#endif
    Q_UNUSED(repainted);
    m_window->setMask(shape);
    return {};
}

WindowShaper &windowShaper(QWidget *widget, std::unique_ptr<WindowShaper> &held)
{
    if (!widget->windowHandle())
        widget->winId();   // makes the native window
    if (!held || held->window() != widget->windowHandle())
        held = std::make_unique<WindowShaper>(widget->windowHandle());
    return *held;
}

void drawClipped(QPainter &painter, const QImage &image)
{
    constexpr int kStripRows = 16;   // device pixels
    const qreal dpr = image.devicePixelRatio();
    const QSizeF size = image.deviceIndependentSize();
    for (int row = 0; row < image.height(); row += kStripRows) {
        const int rows = std::min(kStripRows, image.height() - row);
        painter.drawImage(QRectF(0, row / dpr, size.width(), rows / dpr), image,
                          QRectF(0, row, image.width(), rows));
    }
}

void makeAgentWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    keepOutOfTaskbar(window);
}

namespace {

// Asks for no taskbar entry and no pager entry on an unmapped window: Qt
// keeps these states when it maps it.
void setSkipStates(QWidget *window)
{
#ifdef HORAVOX_HAVE_XCB
    if (xcb_connection_t *c = x11Connection()) {
        const auto id = xcb_window_t(window->winId());
        const xcb_atom_t property = atom(c, "_NET_WM_STATE");
        QList<xcb_atom_t> have;
        if (xcb_get_property_reply_t *reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, id, property, XCB_ATOM_ATOM, 0, 64), nullptr)) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int n = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            have = QList<xcb_atom_t>(atoms, atoms + n);
            free(reply);
        }
        QList<xcb_atom_t> add;
        for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            if (const xcb_atom_t a = atom(c, name); a != XCB_ATOM_NONE && !have.contains(a))
                add.append(a);
        if (!add.isEmpty())
            xcb_change_property(c, XCB_PROP_MODE_APPEND, id, property, XCB_ATOM_ATOM, 32,
                                uint32_t(add.size()), add.constData());
        xcb_flush(c);
    }
#else
    Q_UNUSED(window);
#endif
}

// A window manager drops a window's states when it is hidden (withdrawn), so
// they are asked for again each time it is about to be shown.
class SkipStatesOnShow final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A spontaneous show comes from the window system, already mapped.
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType())
            setSkipStates(static_cast<QWidget *>(watched));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void keepOutOfTaskbar(QWidget *window)
{
    // A tool window without a parent may still get a taskbar entry from some
    // window managers; say plainly that it wants none.
    window->installEventFilter(new SkipStatesOnShow(window));
}

} // namespace horavox::agent
