#include "ui/adapters/widget_window_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

void WidgetWindowBridge::minimise() {
    if (!m_window) return;
    // The pointer leaves a window that goes down, and is told so first: the window's widgets are
    // hidden as it turns minimised, and for each one still shown Qt would otherwise ask the display
    // server where the pointer is (one round trip a widget, a few milliseconds for a page).
    if (QWindow* handle = m_window->windowHandle()) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(handle, &leave);
    }
    m_window->showMinimized();
}

bool WidgetWindowBridge::isMinimised() const { return m_window && m_window->isMinimized(); }

void WidgetWindowBridge::restore() {
    if (m_window) m_window->showNormal();
}

void WidgetWindowBridge::show() {
    if (!m_window) return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

std::optional<bool> WidgetWindowBridge::isFocused() const {
    if (!m_window) return std::nullopt;
    return m_window->isActiveWindow();
}

void WidgetWindowBridge::setAlwaysOnTop(bool on) {
    if (!m_window || !m_window->windowHandle()) return;
    m_window->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, on);
}

long long WidgetWindowBridge::physicalPixelCount() const {
    if (!m_window) return 0;
    const qreal dpr = m_window->devicePixelRatioF();
    return static_cast<long long>(m_window->width() * dpr) * static_cast<long long>(m_window->height() * dpr);
}
