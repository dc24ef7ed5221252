#include "presentation/widgets/common/focus_ring.h"

#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <algorithm>
#include <QScrollBar>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace focus_ring {
namespace {

const char* const kOwnProperty = "kitPaintsOwnFocusRing";
const char* const kCutProperty = "kitFocusRingCut";
const char* const kRadiusProperty = "kitFocusRingRadius";

// Text fields show focus with their caret and their own focused border. A scroll area that takes
// Tab (it has no control inside) is rung like any other stop.
bool showsFocusItself(const QWidget* w) {
    return w->property(kOwnProperty).toBool() || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const OverlayRoute*>(w);
}

// The ring above a control, in the child of the window that holds the control (the page, or the
// overlay host for a dialog's control), so it stacks with what it rings.
class RingLayer : public QWidget {
public:
    explicit RingLayer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focus-ring-layer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void follow(QWidget* target) {
        m_target = target;
        place();
    }
    QWidget* target() const { return m_target; }
    void place() {
        if (!m_target || !m_target->isVisible()) {
            hide();
            return;
        }
        const double z = UiMetrics::of(m_target).zoom;
        const double r = reach(z) + 1.0;
        const QRect box(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
        // The first row of a list that lets its page scroll keeps the top of its ring.
        const QRect bounds = shownInScrolledViews(m_target, parentWidget(), QRectF(box).adjusted(-r, -r, r, r).toAlignedRect());
        if (bounds.isEmpty()) {
            hide();
            return;
        }
        m_box = box.translated(-bounds.topLeft());
        setGeometry(bounds);
        show();
        raise();
        update();
    }
protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_target) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, m_box, UiMetrics::of(m_target).zoom, m_target->property(kCutProperty).toSizeF(), m_target->property(kRadiusProperty).toDouble());
    }
private:
    QPointer<QWidget> m_target;
    QRectF m_box;
};

bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Follows focus through the application: which control has it, whether the player's last input
// was the keyboard, and the ring layer over the control. It watches input as an application event
// filter; real input reaches it at the window before any control (or a filter of a control) acts
// on it, so a navigation key is seen before the focus change it causes.
class Tracker : public QObject {
public:
    static Tracker& instance() {
        static QPointer<Tracker> t;
        if (!t) t = new Tracker(QCoreApplication::instance());
        return *t;
    }
    bool visibleOn(const QWidget* w) const { return m_visible && m_focus == w; }
    void keyboardNavigation() {
        m_keyboard = true;
        // A key that moves nothing (an arrow at the end of a list) still brings the ring back
        // after a click; one that moves focus has rung the new control by then.
        if (!m_reshowQueued) {
            m_reshowQueued = true;
            QMetaObject::invokeMethod(this, [this] {
                m_reshowQueued = false;
                if (m_keyboard && !m_visible && m_focus && m_focus->hasFocus()) show(m_focus);
            }, Qt::QueuedConnection);
        }
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (isNavigationKey(static_cast<QKeyEvent*>(e)->key())) keyboardNavigation();
            break;
        case QEvent::Shortcut:
            keyboardNavigation();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            pointer();
            break;
        case QEvent::FocusIn:
            if (o->isWidgetType()) focusIn(static_cast<QWidget*>(o), static_cast<QFocusEvent*>(e)->reason());
            break;
        case QEvent::FocusOut:
            if (o == m_focus) focusOut();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (m_layer && m_watched.contains(o)) m_layer->place();
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit Tracker(QObject* parent) : QObject(parent) {}

    void pointer() {
        m_keyboard = false;
        if (!m_visible) return;
        // Focus stays where it is (a click on a control that takes no focus from the pointer), but
        // the ring goes until the next navigation key.
        m_visible = false;
        hideLayer();
        tell(m_focus);
    }
    void focusIn(QWidget* w, Qt::FocusReason reason) {
        focusOut();
        // A mnemonic or a shortcut's buddy: the keyboard, though no navigation key was seen.
        if (reason == Qt::ShortcutFocusReason) m_keyboard = true;
        m_focus = w;
        if (reason != Qt::MouseFocusReason && m_keyboard) show(w);
    }
    void show(QWidget* w) {
        m_visible = true;
        tell(w);
        if (showsFocusItself(w) || !w->window()) return;
        QWidget* parent = layerParentFor(w);
        if (parent == w) return;
        if (!m_layer || m_layer->parentWidget() != parent) {
            delete m_layer;
            m_layer = new RingLayer(parent);
        }
        m_watched.clear();
        for (QWidget* a = w; a && a != parent; a = a->parentWidget()) m_watched.push_back(a);
        m_layer->follow(w);
    }
    void focusOut() {
        QPointer<QWidget> was = m_focus;
        const bool wasVisible = m_visible;
        m_focus = nullptr;
        m_visible = false;
        hideLayer();
        if (wasVisible) tell(was);
    }
    void hideLayer() {
        m_watched.clear();
        if (m_layer) {
            m_layer->follow(nullptr);
            m_layer->hide();
        }
    }
    void tell(QWidget* w) {
        if (!w) return;
        QEvent changed(changedEvent());
        QCoreApplication::sendEvent(w, &changed);
    }

    QPointer<QWidget> m_focus;
    QPointer<RingLayer> m_layer;
    QList<QObject*> m_watched;
    bool m_visible = false;
    bool m_keyboard = false;
    bool m_reshowQueued = false;
};

void install() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(&Tracker::instance());
}

}  // namespace

double reach(double zoom) { return (kGap + kWidth) * zoom; }

QWidget* layerParentFor(QWidget* target) {
    QWidget* holder = target;
    while (holder->parentWidget() && holder->parentWidget() != target->window()) holder = holder->parentWidget();
    return holder == target || !holder->parentWidget() ? target->window() : holder;
}

QRect shownInScrolledViews(const QWidget* target, const QWidget* layerParent, QRect bounds) {
    for (const QWidget* a = target->parentWidget(); a && a != layerParent; a = a->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(a->parentWidget());
        if (!area) continue;
        const QRect view(a->mapTo(layerParent, QPoint(0, 0)), a->size());
        if (area->verticalScrollBar()->maximum() > 0) {
            bounds.setTop(std::max(bounds.top(), view.top()));
            bounds.setBottom(std::min(bounds.bottom(), view.bottom()));
        }
        if (area->horizontalScrollBar()->maximum() > 0) {
            bounds.setLeft(std::max(bounds.left(), view.left()));
            bounds.setRight(std::min(bounds.right(), view.right()));
        }
    }
    return bounds;
}

void paint(QPainter& p, const QRectF& controlRect, double zoom, QSizeF cut, double radius) {
    p.save();
    QPen pen(AppPalette::c(AppPalette::primary), kWidth * zoom);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen's middle runs half its width outside the gap, so its inner edge clears the outline.
    const double g = (kGap + kWidth / 2.0) * zoom;
    const QRectF r = controlRect.adjusted(-g, -g, g, g);
    if (!cut.isEmpty()) {
        p.drawPath(cutShapePath(r, cut * zoom));
    } else if (radius > 0.0) {
        const double rr = radius * zoom + g;
        p.drawRoundedRect(r, rr, rr);
    } else {
        p.drawRect(r);
    }
    p.restore();
}

void setShape(QWidget* w, QSizeF cut, double radius) {
    if (!w) return;
    w->setProperty(kCutProperty, cut);
    w->setProperty(kRadiusProperty, radius);
}

void setPaintsOwn(QWidget* w) {
    if (w) w->setProperty(kOwnProperty, true);
}

bool isVisible(const QWidget* w) { return Tracker::instance().visibleOn(w); }

QEvent::Type changedEvent() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void noteKeyboardNavigation() { Tracker::instance().keyboardNavigation(); }

}  // namespace focus_ring

namespace {
void installFocusRingTracker() { focus_ring::install(); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(installFocusRingTracker)
