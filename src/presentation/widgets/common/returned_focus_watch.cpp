#include "presentation/widgets/common/returned_focus_watch.h"

#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace {
bool takesFocusNow(const QWidget* w) { return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus; }

// The content of the innermost scroll area around w (the page it scrolls), else its window.
QWidget* frameOf(QWidget* w) {
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(a); area && area->widget() && area->widget()->isAncestorOf(w)) return area->widget();
    return w->window();
}

QRect rectIn(const QWidget* w, const QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); }

bool inDialog(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const OverlayRoute*>(w)) return true;
    return false;
}

// Every scroll bar of the views around `around` keeps its value until the event loop turns again:
// Qt's own hand-over of focus scrolls its view to the control it chose after that control has
// taken focus, and the moves of this watch must not scroll anything either.
void holdScrollViews(const QList<QWidget*>& around) {
    QSet<QScrollBar*> bars;
    for (QWidget* w : around)
        for (QWidget* a = w ? w->parentWidget() : nullptr; a; a = a->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(a)) bars << area->verticalScrollBar() << area->horizontalScrollBar();
    if (bars.isEmpty()) return;
    auto* hold = new QObject(qApp);
    for (QScrollBar* bar : std::as_const(bars)) {
        const int value = bar->value();
        QPointer<QScrollBar> b(bar);
        QObject::connect(bar, &QScrollBar::valueChanged, hold, [b, value] {
            if (b && b->value() != value) b->setValue(value);
        });
    }
    QTimer::singleShot(0, hold, [hold] { hold->deleteLater(); });
}
}  // namespace

ReturnedFocusWatch::ReturnedFocusWatch(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {}

void ReturnedFocusWatch::refilter(QWidget* was) {
    if (was && was != m_opener && was != m_holder && was != m_holderTwin) was->removeEventFilter(this);
    for (QWidget* w : {m_opener.data(), m_holder.data(), m_holderTwin.data()})
        if (w) w->installEventFilter(this);  // installing twice keeps one filter
}

void ReturnedFocusWatch::setOpener(QWidget* w) {
    QWidget* was = m_opener;
    m_opener = w;
    refilter(was);
}

void ReturnedFocusWatch::setHolder(QWidget* w) {
    QWidget* was = m_holder;
    QWidget* twin = m_holderTwin;
    m_holder = w;
    m_holderTwin = nullptr;
    refilter(was);
    refilter(twin);
}

void ReturnedFocusWatch::notePlace(QWidget* w) {
    if (!w) return;
    m_frame = frameOf(w);
    m_place = rectIn(w, m_frame);
}

QRect ReturnedFocusWatch::placeInWindow() const {
    if (!m_frame || !m_window) return {};
    return QRect(m_frame->mapTo(m_window, m_place.topLeft()), m_place.size());
}

void ReturnedFocusWatch::watch(QWidget* opener) {
    stop();
    if (!opener || !m_window) return;
    setOpener(opener);
    QWidget* f = QApplication::focusWidget();
    setHolder(f && (f == opener || opener->isAncestorOf(f) || opener->focusProxy() == f) ? f : opener);
    notePlace(opener);
}

bool ReturnedFocusWatch::standInFor(QWidget* opener) {
    stop();
    if (!opener || !m_window) return false;
    setOpener(opener);
    notePlace(opener);
    if (moveToStandIn()) return true;
    stop();
    return false;
}

void ReturnedFocusWatch::stop() {
    QWidget* was[] = {m_opener, m_holder, m_holderTwin};
    m_opener = nullptr;
    m_holder = nullptr;
    m_holderTwin = nullptr;
    m_usingStandIn = false;
    for (QWidget* w : was)
        if (w) w->removeEventFilter(this);
}

void ReturnedFocusWatch::handOver(QWidget* from, QWidget* to) {
    if (!from || !to || from == to) return;
    if (from == m_opener) {
        setOpener(to);
        QTimer::singleShot(0, this, [this] { maybeReturn(); });
    }
    if (from == m_holder && m_usingStandIn) {
        m_holderTwin = to;
        refilter(nullptr);
    }
}

// The opener (or the control rebuilt in its place) is still on the page shown: it went busy or was
// rebuilt there, rather than the player leaving the page (a route change hides the whole page,
// the opener with it).
bool ReturnedFocusWatch::pageStillShown() const { return m_opener && m_opener->isVisible() && m_frame && m_frame->isVisible(); }

QWidget* ReturnedFocusWatch::nearestStandIn() const {
    if (!m_window) return nullptr;
    const QRect place = placeInWindow();
    const QPoint at = place.center();
    // The opener (or the control now in its place) stands in its group; the rows and groups
    // around it are looked through from the inside out, and the first that has a control in view
    // wins. One out of view is taken only when no group around has one in view.
    QWidget* from = m_opener ? m_opener.data() : m_holder.data();
    QWidget* hidden = nullptr;
    for (QWidget* scope = from ? from->parentWidget() : nullptr; scope; scope = scope->parentWidget()) {
        if (!scope->isVisible()) continue;
        QWidget* best = nullptr;
        bool bestWhole = false;
        qint64 bestDistance = 0;
        for (QWidget* w : focus_order::tabStops(scope)) {
            if (w == m_opener || w == m_holder || focus_order::isScrollView(w) || inDialog(w)) continue;
            const bool whole = focus_order::isWholeInView(w);
            const QPoint c = rectIn(w, m_window).center();
            const qint64 dx = c.x() - at.x(), dy = c.y() - at.y();
            const qint64 distance = dx * dx + dy * dy;
            if (!best || (whole && !bestWhole) || (whole == bestWhole && distance < bestDistance)) {
                best = w;
                bestWhole = whole;
                bestDistance = distance;
            }
        }
        if (best && bestWhole) return best;
        if (best && !hidden) hidden = best;
        if (scope == m_window) break;
    }
    return hidden;
}

bool ReturnedFocusWatch::moveToStandIn() {
    QWidget* standIn = nearestStandIn();
    if (!standIn) return false;
    if (focus_order::isWholeInView(standIn)) {
        holdScrollViews({m_holder, m_opener, standIn});
        standIn->setFocus(Qt::OtherFocusReason);
    } else {
        // Focus never rests where the player can't see it: the page brings the stand-in in.
        standIn->setFocus(Qt::OtherFocusReason);
        focus_order::bringIntoView(standIn);
    }
    setHolder(QApplication::focusWidget() ? QApplication::focusWidget() : standIn);
    m_usingStandIn = true;
    return true;
}

void ReturnedFocusWatch::maybeReturn() {
    if (!m_usingStandIn || !takesFocusNow(m_opener)) return;
    QWidget* f = QApplication::focusWidget();
    if (!f || f != m_holder) return;
    QWidget* opener = m_opener;
    const bool seen = focus_order::isWholeInView(opener);
    if (seen) holdScrollViews({m_holder, opener});
    m_usingStandIn = false;
    opener->setFocus(Qt::OtherFocusReason);
    if (!seen) focus_order::bringIntoView(opener);
    setHolder(QApplication::focusWidget() ? QApplication::focusWidget() : opener);
    // Laid out by now: a later stand-in is looked for around where the opener stands now.
    notePlace(opener);
}

bool ReturnedFocusWatch::eventFilter(QObject* o, QEvent* e) {
    const QEvent::Type t = e->type();
    if ((t == QEvent::EnabledChange || t == QEvent::Show) && o == m_opener && m_usingStandIn) {
        QTimer::singleShot(0, this, [this] { maybeReturn(); });
        return false;
    }
    if (t != QEvent::FocusOut || (o != m_holder && o != m_holderTwin)) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    // The window lost the keyboard for a while, or a menu took it: it comes back here.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
    QWidget* now = QApplication::focusWidget();
    if (now && (now == m_opener || (m_opener && m_opener->focusProxy() == now))) {
        // Given to the control rebuilt in the opener's place.
        m_usingStandIn = false;
        setHolder(now);
        return false;
    }
    if (now && now == m_holderTwin) {
        setHolder(now);
        return false;
    }
    QWidget* holder = static_cast<QWidget*>(o);
    // Moved away from a control that still takes focus: the player's own move (or a page left).
    if (takesFocusNow(holder) || !pageStillShown()) {
        stop();
        return false;
    }
    // The holder went busy or away under the focus: Qt is handing focus down the window's chain.
    if (!moveToStandIn()) stop();
    return false;
}
