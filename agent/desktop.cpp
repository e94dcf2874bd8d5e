#include "agent/desktop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QWidget>

#ifdef HORAVOX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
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

} // namespace
#endif

bool compositorRunning()
{
#ifdef HORAVOX_HAVE_XCB
    if (QGuiApplication::platformName() == u"xcb") {
        xcb_connection_t *c = x11Connection();
        if (!c)
            return false;
        const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
        if (selection == XCB_ATOM_NONE)
            return false;
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        free(reply);
        return owned;
    }
#endif
    // Wayland always composites; offscreen images keep their alpha.
    return true;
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
