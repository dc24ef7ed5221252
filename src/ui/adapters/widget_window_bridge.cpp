#include "ui/adapters/widget_window_bridge.h"

#include <QWindow>

void WidgetWindowBridge::minimise() {
    if (m_window) m_window->showMinimized();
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
