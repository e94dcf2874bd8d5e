/*
 * Asks the X server for one key desktop-wide and turns its raw events into one pressed() and one
 * released() per hold. grab() finds the keycode for a keysym and keeps it in m_keycode, which
 * nativeEventFilter() then compares with the key events Qt passes through it. m_held and the
 * m_releaseDelay timer tell a real release from the server's repeat. Builds without
 * HORAVOX_HAVE_XCB, and platforms other than xcb, refuse the grab with a message, so the filter
 * has nothing to match.
 */
#include "agent/voicekey.h"

#include <QCoreApplication>
#include <QGuiApplication>

#ifdef HORAVOX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace horavox::agent {

namespace {
// Long enough for the X server's repeat to send its press, short enough not to be felt.
constexpr int kRepeatGapMs = 40;

#ifdef HORAVOX_HAVE_XCB
xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != u"xcb")
        return nullptr;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The key that types keysym, looked up in the keyboard's mapping; 0 when none does.
quint8 keycodeFor(xcb_connection_t *c, quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const quint8 first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t *reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, quint8(count)), nullptr);
    if (!reply)
        return 0;
    // The reply is one flat array, perKey keysyms for each keycode in turn: with 7 per key, column
    // 0 of the third key (k = 2) is at index 14.
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perKey = reply->keysyms_per_keycode;
    quint8 found = 0;
    // The plain (unshifted) meaning first, then any.
    for (int column = 0; column < perKey && !found; ++column)
        for (int k = 0; k < count && !found; ++k)
            if (syms[k * perKey + column] == keysym)
                found = quint8(first + k);
    // xcb hands over replies as malloc'ed memory that the caller owns; syms points into it, so it
    // is freed only after the search.
    free(reply);
    return found;
}
#endif
} // namespace

const QList<ListeningKey> &listeningKeys()
{
    static const QList<ListeningKey> keys{
        {QStringLiteral("Scroll Lock"), 0xff14},
        {QStringLiteral("Pause"), 0xff13},
        {QStringLiteral("Menu"), 0xff67},
        {QStringLiteral("Right Ctrl"), 0xffe4},
        {QStringLiteral("F12"), 0xffc9},
    };
    return keys;
}

const ListeningKey &listeningKey(const QString &name)
{
    for (const ListeningKey &k : listeningKeys())
        if (k.name == name)
            return k;
    return listeningKeys().front();
}

ListeningKeyGrab::ListeningKeyGrab(QObject *parent) : QObject(parent)
{
    m_releaseDelay.setSingleShot(true);
    m_releaseDelay.setInterval(kRepeatGapMs);
    connect(&m_releaseDelay, &QTimer::timeout, this, [this] {
        m_held = false;
        Q_EMIT released();
    });
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

ListeningKeyGrab::~ListeningKeyGrab()
{
    release();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool ListeningKeyGrab::grab(const ListeningKey &key)
{
    // The old key goes first, so a failed grab leaves no key at all: m_keycode is 0 and grabbed()
    // is false.
    release();
    m_error.clear();
#ifdef HORAVOX_HAVE_XCB
    xcb_connection_t *c = x11Connection();
    if (!c) {
        m_error = QStringLiteral("no key can be grabbed on this desktop");
        return false;
    }
    const quint8 keycode = keycodeFor(c, key.keysym);
    if (!keycode) {
        m_error = QStringLiteral("this keyboard has no %1 key").arg(key.name);
        return false;
    }
    // Whatever modifiers are down: Shift or Num Lock should not stop the character listening.
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, rootWindow(c), XCB_MOD_MASK_ANY, keycode, XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC));
    // The checked request waits for the server's answer, so a refusal is known here and not later
    // as an error event in the loop.
    if (error) {
        free(error);
        m_error = QStringLiteral("another program holds the %1 key").arg(key.name);
        return false;
    }
    m_keycode = keycode;
    return true;
#else
    Q_UNUSED(key);
    m_error = QStringLiteral("no key can be grabbed on this desktop");
    return false;
#endif
}

void ListeningKeyGrab::release()
{
    // Remembered before the state is cleared, so that released() goes out last and its slots
    // already see held() and grabbed() as false. Stopping a pending release delay keeps the signal
    // from coming twice.
    const bool wasHeld = m_held;
    m_releaseDelay.stop();
    m_held = false;
#ifdef HORAVOX_HAVE_XCB
    if (m_keycode) {
        if (xcb_connection_t *c = x11Connection()) {
            xcb_ungrab_key(c, m_keycode, rootWindow(c), XCB_MOD_MASK_ANY);
            xcb_flush(c);
        }
    }
#endif
    m_keycode = 0;
    if (wasHeld)
        Q_EMIT released();
}

bool ListeningKeyGrab::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#ifdef HORAVOX_HAVE_XCB
    if (!m_keycode || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (key->detail != m_keycode)
        return false;
    // For a key held long enough to repeat, the first press emits pressed(), the release of a
    // repeat starts the 40 ms delay and its press stops it again, and the last release lets the
    // delay run out, which emits released().
    if (type == XCB_KEY_PRESS) {
        if (m_releaseDelay.isActive()) {
            m_releaseDelay.stop();   // the server's repeat: still held
        } else if (!m_held) {
            m_held = true;
            Q_EMIT pressed();
        }
    } else if (m_held) {
        m_releaseDelay.start();
    }
    // Telling Qt that the event is dealt with keeps it from reaching a window of this program as a
    // key press.
    return true;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
#endif
}

} // namespace horavox::agent
