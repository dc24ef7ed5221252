/*
 * Implements the window controls on a widget it does not own.
 */
#pragma once
#include "core/services/window_bridge.h"

#include <QPointer>
#include <QWidget>

// The window bridge over a top-level QWidget.
class WidgetWindowBridge : public WindowBridge {
public:
    explicit WidgetWindowBridge(QWidget* window) : m_window(window) {}
    void minimise() override;
    bool isMinimised() const override;
    void restore() override;
    void show() override;
    std::optional<bool> isFocused() const override;
    void setAlwaysOnTop(bool on) override;
    bool hasView() const override { return !m_window.isNull(); }
    long long physicalPixelCount() const override;

private:
    // Turns null by itself when the widget is destroyed, so hasView() becomes false and the
    // methods test it before use.
    QPointer<QWidget> m_window;
};
