#include "ui/adapters/window_activation.h"

#include "core/utils/clock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Waits for the first exposure of one window; gone with the window or once it has run.
class ExposureWaiter : public QObject {
public:
    ExposureWaiter(QWindow* window, std::function<void()> then, int timeoutMs) : QObject(window), m_then(std::move(then)) {
        window->installEventFilter(this);
        m_timer = Clock::instance().createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, [this] { fire(); });
        m_timer->start(timeoutMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            // After the toolkit has handled the exposure itself.
            QMetaObject::invokeMethod(this, [this] { fire(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void fire() {
        if (!m_then) return;
        m_timer->stop();
        std::exchange(m_then, {})();
        deleteLater();
    }
    std::function<void()> m_then;
    std::unique_ptr<ClockTimer> m_timer;
};

// A connection of its own to the X server: a fresh server time needs an event that this process
// must wait for, and the toolkit's connection hands every event to the toolkit.
class XConnection {
public:
    XConnection() {
        int screenIndex = 0;
        m_conn = xcb_connect(nullptr, &screenIndex);
        if (xcb_connection_has_error(m_conn)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        for (int i = 0; i < screenIndex && it.rem; ++i) xcb_screen_next(&it);
        if (it.rem) m_root = it.data->root;
    }
    ~XConnection() {
        // A round trip first: the server drops what it has not yet read of a connection that closes.
        if (!xcb_connection_has_error(m_conn)) std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
        xcb_disconnect(m_conn);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool ok() const { return !xcb_connection_has_error(m_conn) && m_root != XCB_WINDOW_NONE; }
    xcb_connection_t* get() const { return m_conn; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // The 32-bit values of a property of `window`.
    std::vector<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, window, property, type, 0, 1024), nullptr), &std::free);
        if (!r || r->format != 32) return {};
        const auto* v = static_cast<const quint32*>(xcb_get_property_value(r.get()));
        return std::vector<quint32>(v, v + xcb_get_property_value_length(r.get()) / 4);
    }

    // A window manager that says it takes activation requests: its check window names itself, as
    // one that has ended does not.
    bool managerActivates() const {
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const std::vector<quint32> wm = cardinals(m_root, check, XCB_ATOM_WINDOW);
        if (wm.empty() || cardinals(wm.front(), check, XCB_ATOM_WINDOW) != wm) return false;
        const std::vector<quint32> supported = cardinals(m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
        return std::find(supported.begin(), supported.end(), atom("_NET_ACTIVE_WINDOW")) != supported.end();
    }

    // The server's time now: the time stamp of a property change on a window of this connection.
    std::optional<quint32> serverTime() const {
        const xcb_window_t w = xcb_generate_id(m_conn);
        const quint32 values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, w, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const xcb_atom_t property = atom("_VEXARIN_TIME_STAMP");
        xcb_change_property(m_conn, XCB_PROP_MODE_APPEND, w, property, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_conn);
        std::optional<quint32> time;
        while (!time) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_wait_for_event(m_conn), &std::free);
            if (!e) break;
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
                if (p->window == w && p->atom == property) time = p->time;
            }
        }
        xcb_destroy_window(m_conn, w);
        return time;
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

QString activateOnX11(QWidget* window, const LaunchActivation& launch) {
    XConnection x;
    if (!x.ok()) {
        window->activateWindow();
        return QStringLiteral("by the toolkit (the X display could not be reached again)");
    }
    const xcb_window_t target = xcb_window_t(window->winId());
    const std::optional<quint32> launchTime = launch.startupTime();
    const std::optional<quint32> time = launchTime ? launchTime : x.serverTime();
    const QString when = launchTime ? QStringLiteral("the launch's time %1").arg(*launchTime)
                                    : time ? QStringLiteral("the server's time %1").arg(*time) : QStringLiteral("the current time");
    if (x.managerActivates()) {
        // Source 1: an application's own request, which the manager weighs against the time of the
        // player's last action on the focused window.
        xcb_client_message_event_t e {};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = target;
        e.type = x.atom("_NET_ACTIVE_WINDOW");
        e.data.data32[0] = 1;
        e.data.data32[1] = time.value_or(XCB_CURRENT_TIME);
        e.data.data32[2] = XCB_WINDOW_NONE;
        xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(x.get());
        return QStringLiteral("through the window manager (window 0x%1), at ").arg(target, 0, 16) + when;
    }
    // No manager: this window goes on top and takes the input focus itself.
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.get(), target, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(x.get(), xcb_set_input_focus_checked(x.get(), XCB_INPUT_FOCUS_PARENT, target, time.value_or(XCB_CURRENT_TIME))),
        &std::free);
    if (error) return QStringLiteral("not: the X server refused the input focus (error %1)").arg(error->error_code);
    return QStringLiteral("by taking the input focus, at ") + when;
}

} // namespace

namespace WindowActivation {

void whenExposed(QWidget* window, std::function<void()> then, int timeoutMs) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle) {
        if (then) then();
        return;
    }
    if (handle->isExposed()) {
        then();
        return;
    }
    new ExposureWaiter(handle, std::move(then), timeoutMs);
}

QString activate(QWidget* window, const LaunchActivation& launch) {
    if (!window) return QStringLiteral("not: there is no window");
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return activateOnX11(window, launch);
    if (platform.startsWith(QLatin1String("wayland")) && !launch.activationToken.isEmpty()) {
        // The toolkit's Wayland activation takes the launcher's token from here, once.
        qputenv("XDG_ACTIVATION_TOKEN", launch.activationToken);
        window->activateWindow();
        return QStringLiteral("through the compositor, with the launcher's activation token");
    }
    window->activateWindow();
    return QStringLiteral("by the toolkit");
}

} // namespace WindowActivation
