#include "presentation/widgets/common/opener_watch.h"

#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
    }
}

bool isBarrier(const QWidget* w) { return qobject_cast<const OverlayRoute*>(w) || qobject_cast<const OverlayHost*>(w); }

// The control a click on w pressed: w or the nearest widget around it that takes focus. The
// page's scroll view and a route's barrier are no control of the click's.
QWidget* controlOf(QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget* takes = w;
        while (takes->focusProxy()) takes = takes->focusProxy();
        // A view's viewport hands the focus to the view.
        if (isBarrier(w) || focus_order::isScrollView(w) || focus_order::isScrollView(takes)) return nullptr;
        if (w->isEnabled() && takes->focusPolicy() != Qt::NoFocus) return w;
    }
    return nullptr;
}

bool inRoute(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const OverlayRoute*>(w)) return true;
    return false;
}

bool shownIn(const QWidget* w, const QWidget* window) { return w && w->window() == window && w->isEnabled() && w->isVisible(); }

class OpenerWatch : public QObject {
public:
    explicit OpenerWatch(QObject* parent) : QObject(parent) {}
    static OpenerWatch* instance;
    QPointer<QWidget> clicked;
    // What the click landed on when that was no control (a card, a page's background): focus
    // goes to the control nearest to it.
    QPointer<QWidget> spot;
    // The latest click came after the latest key (and Tab move).
    bool pointerLast = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Only the press as it arrives: Qt passes a press nobody took on to the parents as
            // events of its own, which are not spontaneous.
            if (e->spontaneous() && o->isWidgetType()) {
                auto* w = static_cast<QWidget*>(o);
                clicked = controlOf(w);
                spot = isBarrier(w) || w->isWindow() ? nullptr : w;
                pointerLast = true;
            }
            break;
        case QEvent::KeyPress:
            if (e->spontaneous() && !isModifierKey(static_cast<QKeyEvent*>(e)->key())) pointerLast = false;
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason) pointerLast = false;
            // The app put the focus on another control of the page after the click (a page shown
            // with its first field focused): that is where the player is now. A dialog focusing
            // its own content, and a page parking the focus on its view, say nothing of it.
            else if (r == Qt::OtherFocusReason && pointerLast && o->isWidgetType()) {
                auto* w = static_cast<QWidget*>(o);
                if (w != clicked && !(clicked && (clicked->isAncestorOf(w) || w->isAncestorOf(clicked))) && !inRoute(w) && focus_order::isTabStop(w))
                    pointerLast = false;
            }
            break;
        }
        default: break;
        }
        return false;
    }
};

OpenerWatch* OpenerWatch::instance = nullptr;

void installOpenerWatch() {
    if (auto* app = QCoreApplication::instance(); app && !OpenerWatch::instance) {
        OpenerWatch::instance = new OpenerWatch(app);
        QObject::connect(OpenerWatch::instance, &QObject::destroyed, [] { OpenerWatch::instance = nullptr; });
        app->installEventFilter(OpenerWatch::instance);
    }
}

}  // namespace

namespace opener_watch {

QWidget* openerIn(QWidget* window) {
    if (!window) return nullptr;
    QWidget* f = window->focusWidget();
    if (QWidget* app = QApplication::focusWidget(); !f && app && app->window() == window) f = app;
    if (const OpenerWatch* watch = OpenerWatch::instance; watch && watch->pointerLast) {
        if (shownIn(watch->clicked, window)) return watch->clicked;
        // A click the view around it took the focus from (a page's scroll view) leaves it there.
        if (shownIn(watch->spot, window) && !(f && (f == watch->spot || f->isAncestorOf(watch->spot)))) return watch->spot;
    }
    return f;
}

}  // namespace opener_watch

Q_COREAPP_STARTUP_FUNCTION(installOpenerWatch)
