/*
 * Turns key presses made anywhere on the display into callbacks. The constructor opens the
 * connection, finds the root window and the NumLock bit, and starts the notifier; when that fails,
 * m_unavailable keeps the reason, which registerHotkey then returns instead of grabbing. A
 * registration grabs its combination on the root window and stores the callback in m_grabs under
 * its id. readEvents drains the connection and matches the presses against that table. Grabs still
 * held at the end are released before the connection closes.
 */
#include "ui/adapters/x11_hotkey_backend.h"

#include "core/utils/console_log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {
// The bits that tell one hotkey from another. An event's state also carries Lock, NumLock and
// mouse buttons, which must go before comparing: Control with NumLock on Mod2 is 0x14, and masked
// with 0x4d it leaves 0x04, plain Control.
constexpr quint16 kCombinationMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr quint32 kNumLockKeysym = 0xff7f;

quint16 xModifiers(Qt::KeyboardModifiers m) {
    quint16 out = 0;
    if (m & Qt::ShiftModifier) out |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::ControlModifier) out |= XCB_MOD_MASK_CONTROL;
    // Alt and Meta are taken as Mod1 and Mod4 by convention; unlike NumLock, they are not looked
    // up in the server's modifier map.
    if (m & Qt::AltModifier) out |= XCB_MOD_MASK_1;
    if (m & Qt::MetaModifier) out |= XCB_MOD_MASK_4;
    return out;
}
}  // namespace

X11HotkeyBackend::X11HotkeyBackend(const QString& display, QObject* parent) : QObject(parent) {
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display.toLocal8Bit();
    if (name.isEmpty()) {
        m_unavailable = QStringLiteral("no X11 display (DISPLAY is not set)");
    } else {
        int screenIndex = 0;
        m_conn = xcb_connect(name.constData(), &screenIndex);
        // xcb_connect returns an object even when it fails, so only this check tells, and the
        // failed connection must still be released. The null m_conn then turns the destructor,
        // unregisterHotkey and readEvents into no-ops.
        if (xcb_connection_has_error(m_conn)) {
            xcb_disconnect(m_conn);
            m_conn = nullptr;
            m_unavailable = QStringLiteral("the X11 display %1 could not be opened").arg(QString::fromLocal8Bit(name));
        }
        if (m_conn) {
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
            // Steps to the screen the display name selects: ":0.1" gives index 1, so one step.
            // Grabs are made on that screen's root only.
            for (int i = 0; i < screenIndex && it.rem; ++i) xcb_screen_next(&it);
            m_root = it.data ? it.data->root : 0;
            m_symbols = xcb_key_symbols_alloc(m_conn);
            m_numLockMask = findNumLockMask();
            m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &X11HotkeyBackend::readEvents);
        }
    }
    if (m_unavailable) consoleLog(QStringLiteral("[HotkeyManager] Global hotkeys are off: ") + *m_unavailable);
}

X11HotkeyBackend::~X11HotkeyBackend() {
    if (!m_conn) return;
    // Ungrabbing needs the open connection and its requests are buffered, so the order is ungrab,
    // flush, then disconnect.
    for (const Grab& g : std::as_const(m_grabs)) ungrab(g);
    xcb_flush(m_conn);
    if (m_symbols) xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_conn);
}

quint32 X11HotkeyBackend::keysymFor(Qt::Key key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x30 + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x61 + (key - Qt::Key_A);  // the lower-case keysyms
    // The ranges run in step with Qt's, so an offset is enough: Key_F5 is four past Key_F1 and
    // gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0xffbe + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    default: return 0;
    }
}

quint16 X11HotkeyBackend::findNumLockMask() {
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(m_symbols, kNumLockKeysym);
    // Mod2 is the usual place of NumLock, taken when the keyboard has no such key or the map does
    // not list it.
    if (!numLock) return XCB_MOD_MASK_2;
    quint16 mask = 0;
    if (xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
        const int perModifier = map->keycodes_per_modifier;
        // The map has eight rows, Shift, Lock, Control and Mod1 to Mod5, each perModifier key
        // codes long. The row holding a NumLock code gives the bit: row 4 is 1 << 4 = 0x10, which
        // is Mod2.
        for (int mod = 0; mod < 8 && !mask; ++mod)
            for (int k = 0; k < perModifier; ++k)
                for (xcb_keycode_t* c = numLock; *c != XCB_NO_SYMBOL; ++c)
                    if (codes[mod * perModifier + k] == *c) mask = quint16(1u << mod);
        std::free(map);
    }
    std::free(numLock);
    return mask ? mask : quint16(XCB_MOD_MASK_2);
}

// X fires a grab only on an exact modifier match, so each lock state needs its own. With NumLock
// on Mod2, Control (0x04) becomes 0x04, 0x06, 0x14 and 0x16.
QList<quint16> X11HotkeyBackend::variantsOf(quint16 modifiers) const {
    return {modifiers, quint16(modifiers | XCB_MOD_MASK_LOCK), quint16(modifiers | m_numLockMask),
            quint16(modifiers | XCB_MOD_MASK_LOCK | m_numLockMask)};
}

void X11HotkeyBackend::ungrab(const Grab& grab) {
    // m_numLockMask is set once, in the constructor, so these are the same four variants that were
    // grabbed.
    for (quint16 mods : variantsOf(grab.modifiers)) xcb_ungrab_key(m_conn, grab.keycode, m_root, mods);
}

std::optional<QString> X11HotkeyBackend::registerHotkey(const QUuid& id, Qt::Key key, Qt::KeyboardModifiers modifiers,
                                                        std::function<void()> onPress) {
    if (m_unavailable) return *m_unavailable;
    const quint32 keysym = keysymFor(key);
    xcb_keycode_t* codes = keysym ? xcb_key_symbols_get_keycode(m_symbols, keysym) : nullptr;
    // The list of codes is allocated by xcb, ends with XCB_NO_SYMBOL and is ours to free. Only its
    // first code is grabbed.
    if (!codes || *codes == XCB_NO_SYMBOL) {
        std::free(codes);
        return QStringLiteral("the key has no key code on this keyboard");
    }
    Grab grab{*codes, xModifiers(modifiers), std::move(onPress)};
    std::free(codes);
    // All requests go out before the first reply is awaited, which saves a round trip per variant.
    // The checked form hands errors to xcb_request_check instead of the event queue.
    QList<xcb_void_cookie_t> cookies;
    for (quint16 mods : variantsOf(grab.modifiers))
        cookies << xcb_grab_key_checked(m_conn, 1, m_root, mods, grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    for (const xcb_void_cookie_t& cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
            refused = true;
            std::free(error);
        }
    // One refused variant fails the whole registration; otherwise the hotkey would work or not
    // depending on the lock keys.
    if (refused) {
        // Only our own grabs are released; another client's grab of the same keys stays its own.
        ungrab(grab);
        xcb_flush(m_conn);
        return kHotkeyHeldElsewhere;
    }
    m_grabs.insert(id, std::move(grab));
    // Events read while waiting for the replies sit in xcb's queue, where the notifier cannot see them.
    QTimer::singleShot(0, this, &X11HotkeyBackend::readEvents);
    return std::nullopt;
}

void X11HotkeyBackend::unregisterHotkey(const QUuid& id) {
    if (!m_conn) return;
    const auto it = m_grabs.constFind(id);
    if (it == m_grabs.constEnd()) return;
    ungrab(*it);
    m_grabs.erase(it);
    xcb_flush(m_conn);
}

void X11HotkeyBackend::readEvents() {
    if (!m_conn) return;
    QList<std::function<void()>> presses;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
        // The top bit of the type marks an event sent by another client; masking it off lets such
        // a key press count like a real one.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            const quint16 state = press->state & kCombinationMask;
            for (const Grab& g : std::as_const(m_grabs))
                if (g.keycode == press->detail && g.modifiers == state) presses << g.onPress;
        }
        std::free(event);
    }
    // xcb_poll_for_event returns null both for an empty queue and for a broken connection, so the
    // difference has to be asked for.
    if (xcb_connection_has_error(m_conn)) {
        // The display went away: stop listening rather than spin on a dead socket.
        m_notifier->setEnabled(false);
        consoleLog(QStringLiteral("[HotkeyManager] X11 connection lost; global hotkeys are off"));
        m_unavailable = QStringLiteral("the X11 connection was lost");
    }
    // Handlers run after reading, so one that unregisters cannot disturb the loop above.
    for (const auto& press : presses)
        if (press) press();
}
