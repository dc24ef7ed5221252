/*
 * Turns window-system state into AppLifecycle posts along two paths. Application state changes are
 * mapped and posted directly, while an event filter recounts the minimised windows whenever a main
 * window changes state. The filter's flag joins them: while it is set, the direct path posts
 * nothing.
 */
#include "ui/adapters/lifecycle_bridge.h"

#include "core/lifecycle/app_lifecycle.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace {
AppLifecycleState stateOf(Qt::ApplicationState s) {
    switch (s) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended: return AppLifecycleState::hidden;
    }
    return AppLifecycleState::inactive;
}

// Leaves out popups and tooltips, which are top-level too and, not being minimised, would keep the
// application from counting as hidden.
bool isMainKind(const QWidget* w) { return w->windowType() == Qt::Window || w->windowType() == Qt::Dialog; }

// X11 reports a minimised window only as the application losing focus (inactive), never as hidden;
// with every window minimised nothing of the application is visible, so it is hidden.
class MinimiseWatcher : public QObject {
public:
    using QObject::QObject;
    // While every window is minimised, focus changes do not make the application visible again.
    bool hidesApplication() const { return m_postedHidden; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
            const auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && isMainKind(w)) update();
        }
        return false;
    }

private:
    void update() {
        bool anyWindow = false;
        bool allMinimised = true;
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            if (!isMainKind(w) || !w->isVisible()) continue;
            anyWindow = true;
            if (!w->isMinimized()) allMinimised = false;
        }
        // With no visible main window allMinimised is still true, so anyWindow keeps that case
        // from counting as hidden. One minimised window beside an open one also gives false.
        const bool hidden = anyWindow && allMinimised;
        if (hidden == m_postedHidden) return;
        m_postedHidden = hidden;
        // State changes were dropped while hidden, so the current state is read afresh on the way
        // back.
        AppLifecycle::instance().post(hidden ? AppLifecycleState::hidden : stateOf(QGuiApplication::applicationState()));
    }

    bool m_postedHidden = false;
};
} // namespace

void installLifecycleBridge() {
    // A second connection would post every state change twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Stays null when the application is not a QApplication, as there are no widgets to watch; the
    // lambda below allows for that.
    MinimiseWatcher* watcher = nullptr;
    if (qobject_cast<QApplication*>(qGuiApp)) {
        watcher = new MinimiseWatcher(qGuiApp);
        qGuiApp->installEventFilter(watcher);
    }
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &AppLifecycle::instance(), [watcher](Qt::ApplicationState s) {
        if (watcher && watcher->hidesApplication()) return;
        AppLifecycle::instance().post(stateOf(s));
    });
}
