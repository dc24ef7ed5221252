#include "presentation/widgets/common/overlay_host.h"

#include "core/utils/clock.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/opener_watch.h"
#include "presentation/widgets/common/returned_focus_watch.h"
#include "presentation/widgets/common/sizes_again.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "core/lifecycle/app_lifecycle.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

OverlayRoute::OverlayRoute(QWidget* content, DialogOptions options, OverlayHost* host)
    : QWidget(host), m_content(content), m_options(options) {
    setObjectName(QStringLiteral("overlay-route"));
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    // Content is mostly built before it joins the window.
    askSizesAgain(content);
    content->show();
    content->installEventFilter(this);
    installEventFilter(this);
    if (m_options.position) setAttribute(Qt::WA_NoSystemBackground);
    if (m_options.enterMs > 0 || m_options.exitMs > 0) {
        m_fade = new QGraphicsOpacityEffect(content);
        content->setGraphicsEffect(m_fade);
        m_anim = new QVariantAnimation(this);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this] { applyTransition(); });
        connect(m_anim, &QVariantAnimation::finished, this, [this] {
            m_value = m_open ? 1.0 : 0.0;
            applyTransition();
        });
    }
    startTransition(true);
}

void OverlayRoute::startTransition(bool in) {
    const int ms = in ? m_options.enterMs : m_options.exitMs;
    // Outside the foreground nothing animates: the transition ends at once.
    if (!m_anim || ms <= 0 || !AppLifecycle::instance().isAppInForeground()) {
        m_value = in ? 1.0 : 0.0;
        applyTransition();
        return;
    }
    m_anim->stop();
    m_anim->setDuration(ms);
    m_anim->setStartValue(in ? 0.0 : m_value);
    m_anim->setEndValue(in ? 1.0 : 0.0);
    m_anim->setEasingCurve(QEasingCurve::Linear);
    m_value = in ? 0.0 : m_value;
    applyTransition();
    m_anim->start();
}

void OverlayRoute::applyTransition() {
    if (m_anim && m_anim->state() == QAbstractAnimation::Running) {
        const double t = m_anim->currentTime() / double(std::max(1, m_anim->duration()));
        const double from = m_anim->startValue().toDouble();
        // Opening follows the entrance curve, closing an ease-in from wherever it stood.
        m_value = m_open ? MotionCurves::entrance.valueAt(t) : from * (1.0 - CubicCurve{0.42, 0.0, 1.0, 1.0}.valueAt(t));
    }
    if (m_fade) {
        m_fade->setOpacity(m_value);
        // A content fully in place draws without the fade: an effect over widgets that carry
        // effects of their own (the kit's buttons) leaves those widgets undrawn.
        m_fade->setEnabled(m_value < 1.0);
    }
    place();
}

void OverlayRoute::finishTransition() {
    if (!m_anim || m_anim->state() != QAbstractAnimation::Running) return;
    m_anim->setCurrentTime(m_anim->duration());
}

void OverlayRoute::close(const QVariant& result) {
    if (!m_open) return;
    m_open = false;
    // Focus goes back before the route hides: hidden with focus inside, it would hand focus on to
    // whatever follows it in the window's chain (the app bar), not to the control that opened it.
    if (auto* host = qobject_cast<OverlayHost*>(parentWidget())) {
        QWidget* f = host->parentWidget() ? host->parentWidget()->focusWidget() : nullptr;
        if (!f || f == this || isAncestorOf(f)) host->returnFocus(m_returnFocus);
    }
    const bool fade = m_anim && m_options.exitMs > 0 && isVisible() && AppLifecycle::instance().isAppInForeground();
    if (fade) {
        m_leaving = true;
        setAttribute(Qt::WA_TransparentForMouseEvents);
        clearFocus();
        connect(m_anim, &QVariantAnimation::finished, this, [this] {
            m_leaving = false;
            hide();
            deleteLater();
        });
        startTransition(false);
    } else {
        hide();
    }
    Q_EMIT finished(result);
    // Deleted only after what was queued for `finished` has run: an awaiter of the signal resumes
    // through a queued call on this object, which a deferred delete sent first would drop.
    if (!fade) QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
}

bool OverlayRoute::tryDismiss() {
    if (!m_options.barrierDismissible) return false;
    close();
    return true;
}

void OverlayRoute::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_options.barrierColor);
}

void OverlayRoute::mousePressEvent(QMouseEvent* e) {
    if (!m_content->geometry().contains(e->position().toPoint())) tryDismiss();
    e->accept();
}

bool OverlayRoute::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && m_open) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void OverlayRoute::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (m_open && m_options.onEscape) m_options.onEscape();
        else if (m_options.escapeDismisses && m_open) close();
        e->accept();
        return;
    }
    // A key the dialog did not use stops here: passed on, it would reach the window behind.
    e->accept();
}

bool OverlayRoute::focusNextPrevChild(bool next) {
    if (auto* host = qobject_cast<OverlayHost*>(parentWidget()); host && host->topRoute() == this) host->cycleFocus(next);
    return true;
}

void OverlayRoute::resizeEvent(QResizeEvent*) { place(); }

// A dialog whose contents change size after it opened (fonts scaled once it joined the window,
// a text replaced) is placed again, or it keeps the size it had when it was empty.
bool OverlayRoute::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == m_content || watched == this) && e->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(watched, e);
}

void OverlayRoute::place() {
    QSize s = m_content->sizeHint();
    if (m_content->hasHeightForWidth()) s.setHeight(m_content->heightForWidth(s.width()));
    s = s.boundedTo(size());
    QPoint at((width() - s.width()) / 2, (height() - s.height()) / 2);
    if (m_options.position) {
        at.setX(std::clamp(m_options.position->x(), 0, std::max(0, width() - s.width())));
        at.setY(std::clamp(m_options.position->y(), 0, std::max(0, height() - s.height())));
    }
    if (m_options.rise > 0.0 && !reduceMotionOf(this)) at.ry() += qRound((1.0 - m_value) * UiMetrics::of(this).logical(m_options.rise));
    m_content->setGeometry(QRect(at, s));
}

OverlayHost::OverlayHost(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("overlay-host"));
    m_returned = new ReturnedFocusWatch(window, this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    sync();
}

OverlayHost::~OverlayHost() {
    if (m_filteringApp && qApp) qApp->removeEventFilter(this);
    // Routes still fading out are deleted with the host's children, after this body and its
    // members are gone: they must not call back into it.
    for (auto& r : m_leaving)
        if (r) disconnect(r, nullptr, this, nullptr);
}

OverlayHost* OverlayHost::of(QWidget* w) {
    if (!w) return nullptr;
    QWidget* win = w->window();
    if (auto* h = win->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) return h;
    return new OverlayHost(win);
}

bool OverlayHost::eventFilter(QObject* o, QEvent* e) {
    if ((e->type() == QEvent::Move || e->type() == QEvent::Hide) && !m_popupTargets.isEmpty()) {
        QList<QWidget*> gone;
        for (const PopupTarget& t : std::as_const(m_popupTargets))
            if (t.popup && t.chain.contains(static_cast<QWidget*>(o))) gone << t.popup;
        for (QWidget* popup : gone) closePopup(popup);
    }
    if (o == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::ChildAdded)) sync();
    if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o != parentWidget()) {
        for (const FocusLayer& l : m_focusLayers)
            if (l.layer == o) {
                watchScope();
                break;
            }
    }
    if (m_filteringApp) return keepFocusInScope(o, e);
    return false;
}

// ---- keyboard focus -----------------------------------------------------------------------------

QList<QWidget*> OverlayHost::focusScope() const {
    QList<QWidget*> scope;
    if (OverlayRoute* top = topRoute()) {
        scope << top;
    } else {
        for (auto it = m_focusLayers.rbegin(); it != m_focusLayers.rend(); ++it)
            if (it->layer && it->holding && it->layer->isVisible()) {
                scope << it->layer;
                break;
            }
    }
    // Popups shown while the keyboard is held were opened from inside the scope.
    if (!scope.isEmpty())
        for (const auto& p : m_popups)
            if (p) scope << p;
    return scope;
}

bool OverlayHost::inScope(const QWidget* w, const QList<QWidget*>& scope) const {
    for (QWidget* s : scope)
        if (s == w || s->isAncestorOf(w)) return true;
    return false;
}

QList<QWidget*> OverlayHost::focusScopeTabStops() const {
    QList<QWidget*> stops;
    QWidget* win = parentWidget();
    const QList<QWidget*> scope = focusScope();
    if (!win || scope.isEmpty()) return stops;
    // The scope's controls in the window's reading order: the dialog's own, then its popups'.
    for (QWidget* s : scope)
        for (QWidget* w : focus_order::tabStops(s))
            if (!stops.contains(w)) stops << w;
    return stops;
}

void OverlayHost::cycleFocus(bool next) {
    const QList<QWidget*> scope = focusScope();
    if (scope.isEmpty()) return;
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const QList<QWidget*> stops = focusScopeTabStops();
    if (stops.isEmpty()) {
        scope.first()->setFocus(reason);
        return;
    }
    int at = -1;
    for (QWidget* w = parentWidget()->focusWidget(); w && at < 0; w = w->parentWidget()) at = int(stops.indexOf(w));
    const int n = int(stops.size());
    const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops[to]->setFocus(reason);
}

QList<QPointer<QWidget>> OverlayHost::returnCandidates() const {
    QList<QPointer<QWidget>> out;
    QWidget* win = parentWidget();
    if (!win) return out;
    // The control the player opened it from: the one a click landed on, which need not have
    // taken the focus (the window's focus widget may then be one far up the page), else the
    // focused one.
    QWidget* f = opener_watch::openerIn(win);
    if (!f || f == win) return out;
    out << f;
    // Focus inside a route or a holding layer: where that one gives focus back comes next, for
    // when the control itself is gone by then (a menu row that opened this dialog).
    auto follow = [&](QWidget* holder, const QList<QPointer<QWidget>>& theirs) {
        if (holder && (holder == f || holder->isAncestorOf(f))) out += theirs;
    };
    for (const auto& r : m_routes)
        if (r) follow(r, r->m_returnFocus);
    for (const auto& r : m_leaving)
        if (r) follow(r, r->m_returnFocus);
    for (const FocusLayer& l : m_focusLayers) follow(l.layer, l.returnFocus);
    // Last, the scroll views around the control, innermost first: when it is gone by then (its
    // row rebuilt, its page changed under it), the first control of the page it was on.
    for (QWidget* a = f->parentWidget(); a && a != win; a = a->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(a)) out << a;
    return out;
}

void OverlayHost::handOverFocus(QWidget* from, QWidget* to) {
    if (!from || !to || from == to) return;
    auto swap = [&](QList<QPointer<QWidget>>& list) {
        for (QPointer<QWidget>& c : list)
            if (c == from) c = to;
    };
    for (const auto& r : m_routes)
        if (r) swap(r->m_returnFocus);
    for (const auto& r : m_leaving)
        if (r) swap(r->m_returnFocus);
    for (FocusLayer& l : m_focusLayers) swap(l.returnFocus);
    m_returned->handOver(from, to);
}

void OverlayHost::returnFocus(const QList<QPointer<QWidget>>& candidates) {
    QWidget* win = parentWidget();
    if (!win) return;
    const QList<QWidget*> scope = focusScope();
    auto usable = [&](QWidget* w) {
        if (!w || w->window() != win || !w->isEnabled() || !w->isVisibleTo(win)) return false;
        for (const auto& r : m_routes)
            if (r && !r->isOpen() && (r == w || r->isAncestorOf(w))) return false;
        for (const auto& r : m_leaving)
            if (r && (r == w || r->isAncestorOf(w))) return false;
        return scope.isEmpty() || inScope(w, scope);
    };
    for (const auto& c : candidates) {
        if (!usable(c)) {
            // The opener is still on the page but takes no focus now (what the dialog confirmed
            // set its row busy): the control nearest to it holds focus until it takes it again.
            if (c && c == candidates.first() && scope.isEmpty() && c->window() == win && !c->isEnabled() && c->isVisibleTo(win)
                && m_returned->standInFor(c))
                return;
            continue;
        }
        // Clicked where no control was (a card, the page itself): the control nearest to it.
        if (c->focusPolicy() == Qt::NoFocus && !c->focusProxy()) {
            if (c == candidates.first() && scope.isEmpty() && m_returned->standInFor(c)) return;
            continue;
        }
        // A page's scroll view is no control: the focus goes to the first control it holds that
        // the player sees (the view itself would only show a line across the window).
        if (qobject_cast<QAbstractScrollArea*>(c.data()) && !focus_order::isTabStop(c)) {
            const QList<QWidget*> stops = focus_order::tabStops(c);
            auto first = std::find_if(stops.begin(), stops.end(), [&](QWidget* w) { return usable(w) && focus_order::isWholeInView(w); });
            if (first == stops.end()) first = std::find_if(stops.begin(), stops.end(), usable);
            if (first == stops.end()) continue;
            (*first)->setFocus(Qt::OtherFocusReason);
            if (!focus_order::isWholeInView(*first)) focus_order::bringIntoView(*first);
            return;
        }
        c->setFocus(Qt::OtherFocusReason);
        // Focus never rests where the player can't see it: a control the page has moved out of
        // view meanwhile is brought back in.
        if (QWidget* now = QApplication::focusWidget(); now && !focus_order::isWholeInView(now)) focus_order::bringIntoView(now);
        // Back on the page, the control may still go busy or be rebuilt under the focus.
        if (scope.isEmpty()) m_returned->watch(c);
        return;
    }
    // The opener is gone: the scope still open keeps focus, else the window itself does, so the
    // next Tab starts from its first control and no control behind takes a stray key.
    if (!scope.isEmpty()) scope.first()->setFocus(Qt::OtherFocusReason);
    else win->setFocus(Qt::OtherFocusReason);
}

void OverlayHost::setLayerHoldsFocus(QWidget* layer, bool holds) {
    if (!layer) return;
    auto it = std::find_if(m_focusLayers.begin(), m_focusLayers.end(), [&](const FocusLayer& l) { return l.layer == layer; });
    if (holds && it == m_focusLayers.end()) {
        m_focusLayers.push_back({layer, {}, false});
        layer->installEventFilter(this);
        connect(layer, &QObject::destroyed, this, [this] { watchScope(); });
    } else if (!holds && it != m_focusLayers.end()) {
        const FocusLayer gone = *it;
        m_focusLayers.erase(it);
        layer->removeEventFilter(this);
        if (gone.holding && !topRoute()) {
            QWidget* f = parentWidget() ? parentWidget()->focusWidget() : nullptr;
            if (!f || f == layer || layer->isAncestorOf(f)) returnFocus(gone.returnFocus);
        }
    }
    watchScope();
}

void OverlayHost::watchScope() {
    for (int i = 0; i < m_focusLayers.size(); ++i) {
        FocusLayer& l = m_focusLayers[i];
        const bool wants = l.layer && l.layer->isVisible();
        if (wants && !l.holding) {
            l.returnFocus = returnCandidates();
            l.holding = true;
            QWidget* f = parentWidget() ? parentWidget()->focusWidget() : nullptr;
            if (!topRoute() && !(f && l.layer->isAncestorOf(f))) l.layer->setFocus(Qt::PopupFocusReason);
        } else if (!wants && l.holding) {
            l.holding = false;
            const QList<QPointer<QWidget>> back = l.returnFocus;
            if (!l.layer) m_focusLayers.removeAt(i--);
            if (!topRoute()) returnFocus(back);
        } else if (!l.layer) {
            m_focusLayers.removeAt(i--);
        }
    }
    const bool want = !m_routes.isEmpty() || !m_focusLayers.isEmpty();
    if (want != m_filteringApp && qApp) {
        m_filteringApp = want;
        if (want) qApp->installEventFilter(this);
        else qApp->removeEventFilter(this);
    }
}

bool OverlayHost::keepFocusInScope(QObject* o, QEvent* e) {
    const QEvent::Type t = e->type();
    if (t != QEvent::FocusIn && t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(o);
    QWidget* win = parentWidget();
    // The window and the host only see what the scope passed up; they are not the page behind.
    if (!w || !win || w == win || w == this || w->window() != win) return false;
    const QList<QWidget*> scope = focusScope();
    if (scope.isEmpty()) return false;
    if (inScope(w, scope)) {
        // Inside a holding layer Tab goes round the layer (a route does this itself).
        if (t == QEvent::KeyPress && !topRoute()) {
            auto* k = static_cast<QKeyEvent*>(e);
            const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            if (plain && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
                // Taken here, the key may not have reached the focus ring's watch yet.
                focus_ring::noteKeyboardNavigation();
                cycleFocus(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
                return true;
            }
        }
        return false;
    }
    // Behind the scope: focus arriving there is taken back in, and no key gets through.
    if (t == QEvent::FocusIn) {
        const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason) cycleFocus(r == Qt::TabFocusReason);
        else scope.first()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (t == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    // A key sent behind (focus that was there before the scope could take it) goes to the scope
    // instead, so Escape still closes what is open and Space presses nothing behind.
    scope.first()->setFocus(Qt::OtherFocusReason);
    QWidget* target = win->focusWidget();
    if (!target || !inScope(target, scope)) target = scope.first();
    const auto* k = static_cast<QKeyEvent*>(e);
    QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(), k->nativeModifiers(), k->text(),
                   k->isAutoRepeat(), ushort(k->count()));
    QCoreApplication::sendEvent(target, &copy);
    e->accept();
    return true;
}

void OverlayHost::sync() {
    if (!parentWidget()) return;
    watchScope();
    setGeometry(parentWidget()->rect());
    bool any = false;
    for (auto& r : m_routes)
        if (r) r->setGeometry(rect()), any = true;
    for (auto& p : m_popups)
        if (p) any = true;
    for (auto& r : m_leaving)
        if (r) r->setGeometry(rect()), any = true;
    if (m_snack) any = true, placeSnack();
    setAttribute(Qt::WA_TransparentForMouseEvents, m_routes.isEmpty());
    setVisible(any);
    restack();
}

void OverlayHost::restack() {
    // A page added to the window later must not cover the layers, nor the layers the host.
    for (auto& l : m_layers)
        if (l) l->raise();
    if (isVisible() || !m_layers.isEmpty()) raise();
}

void OverlayHost::addLayer(QWidget* layer) {
    if (!layer || !parentWidget() || m_layers.contains(layer)) return;
    m_layers.push_back(layer);
    layer->setParent(parentWidget());
    restack();
}

void OverlayHost::removeLayer(QWidget* layer) {
    m_layers.removeAll(layer);
    m_layers.removeAll(nullptr);
}

QList<QWidget*> OverlayHost::layers() const {
    QList<QWidget*> out;
    for (const auto& l : m_layers)
        if (l) out.push_back(l);
    return out;
}

OverlayRoute* OverlayHost::showDialog(QWidget* dialog, DialogOptions options) {
    // Taken before the route exists: the dialog's own widgets are no place to return to.
    QList<QPointer<QWidget>> back = returnCandidates();
    m_returned->stop();
    auto* route = new OverlayRoute(dialog, options, this);
    route->m_returnFocus = std::move(back);
    m_routes.push_back(route);
    connect(route, &OverlayRoute::finished, this, [this, route] {
        m_routes.removeAll(route);
        Q_EMIT routesChanged();
        if (route->isLeaving()) {
            m_leaving.push_back(route);
            // Let go of it when its fade ends (it has hidden itself and is only due for deletion):
            // while it is being destroyed it is no route any more, and a guard that still points
            // at it must not be followed as one.
            connect(route->m_anim, &QVariantAnimation::finished, this, [this, route] {
                m_leaving.removeIf([route](const QPointer<OverlayRoute>& r) { return r.isNull() || r.get() == route; });
                sync();
            });
            // One deleted before its fade ended (its window closing): looked at once it is gone.
            connect(route, &QObject::destroyed, this, [this] {
                m_leaving.removeAll(nullptr);
                sync();
            }, Qt::QueuedConnection);
        }
        sync();
        // A route closed without focus inside it leaves focus alone unless it was left behind
        // the route now on top.
        const QList<QWidget*> scope = focusScope();
        QWidget* f = parentWidget() ? parentWidget()->focusWidget() : nullptr;
        if (!scope.isEmpty() && !(f && inScope(f, scope))) returnFocus(route->m_returnFocus);
    });
    sync();
    route->setGeometry(rect());
    route->show();
    route->raise();
    route->place();
    route->setFocus(Qt::PopupFocusReason);
    Q_EMIT routesChanged();
    return route;
}

OverlayRoute* OverlayHost::topRoute() const {
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it)
        if (*it && (*it)->isOpen()) return *it;
    return nullptr;
}

void OverlayHost::popTop() {
    if (OverlayRoute* r = topRoute()) r->close();
}

void OverlayHost::showPopup(QWidget* popup, QPoint pos, QWidget* target) {
    popup->setParent(this);
    m_popups.push_back(popup);
    if (target) {
        PopupTarget t{popup, {}};
        for (QWidget* w = target; w && !w->isWindow(); w = w->parentWidget()) {
            w->installEventFilter(this);
            t.chain << w;
        }
        m_popupTargets.push_back(std::move(t));
    }
    popup->adjustSize();
    const QSize s = popup->size();
    pos.setX(std::clamp(pos.x(), 0, std::max(0, width() - s.width())));
    pos.setY(std::clamp(pos.y(), 0, std::max(0, height() - s.height())));
    popup->move(pos);
    popup->show();
    popup->raise();
    sync();
}

void OverlayHost::forgetPopupTarget(QWidget* popup) {
    QList<QPointer<QWidget>> released;
    for (int i = 0; i < m_popupTargets.size(); ++i)
        if (m_popupTargets[i].popup == popup || !m_popupTargets[i].popup) released += m_popupTargets.takeAt(i--).chain;
    for (const QPointer<QWidget>& w : std::as_const(released)) {
        if (!w) continue;
        bool stillWatched = false;
        for (const PopupTarget& t : std::as_const(m_popupTargets)) stillWatched = stillWatched || t.chain.contains(w);
        // The host watches its window and its layers for reasons of its own.
        if (!stillWatched && w != parentWidget() && !m_layers.contains(w)) w->removeEventFilter(this);
    }
}

void OverlayHost::closePopup(QWidget* popup) {
    forgetPopupTarget(popup);
    m_popups.removeAll(popup);
    if (popup) popup->deleteLater();
    sync();
}

QList<QWidget*> OverlayHost::popups() const {
    QList<QWidget*> out;
    for (const auto& p : m_popups)
        if (p) out.push_back(p);
    return out;
}

// ---- snack bars ---------------------------------------------------------------------------------

namespace {
// The floating bar: raised fill, hairline border, an optional leading icon and one plain-text message.
class SnackBar : public QWidget {
public:
    SnackBar(const QString& text, QString icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon)) {
        setObjectName(QStringLiteral("overlay-snack-bar"));
        kit_a11y::markLiveRegion(this);
        m_text = new KitText(text, [](const UiMetrics& m) { return AppTheme::body13(m.textScale()).withColor(QColor::fromRgba(kTextColor)); }, {}, this);
        m_text->setObjectName(QStringLiteral("overlay-snack-bar-text"));
    }
    QString text() const { return m_text->text(); }
    const QString& icon() const { return m_icon; }
    QSize sizeFor(int maxWidth) const {
        const UiMetrics m = UiMetrics::of(this);
        const int padX = qRound(m.px(16)), padY = qRound(m.px(12));
        const int lead = leadWidth(m);
        const int textW = std::min(m_text->sizeHint().width(), std::max(1, maxWidth - 2 * padX - lead));
        const int iconH = m_icon.isEmpty() ? 0 : qRound(m.logical(kIconSize));
        return QSize(textW + 2 * padX + lead, std::max(m_text->heightForWidth(textW), iconH) + 2 * padY);
    }
protected:
    void resizeEvent(QResizeEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        m_text->setGeometry(rect().adjusted(qRound(m.px(16)) + leadWidth(m), qRound(m.px(12)), -qRound(m.px(16)), -qRound(m.px(12))));
    }
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        const double z = m.zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(0x29FFFFFF), 1));
        p.setBrush(QColor::fromRgba(0xFF0A111B));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
        if (m_icon.isEmpty()) return;
        const double s = m.logical(kIconSize);
        IconCache::instance().paint(p, m_icon, QRectF(m.px(16), (height() - s) / 2.0, s, s), QColor::fromRgba(kTextColor));
    }
private:
    static constexpr unsigned kTextColor = 0xFFC5DCFF;
    static constexpr double kIconSize = 18;
    int leadWidth(const UiMetrics& m) const { return m_icon.isEmpty() ? 0 : qRound(m.logical(kIconSize + 12)); }
    KitText* m_text;
    QString m_icon;
};
}  // namespace

void OverlayHost::showSnackBar(const QString& text, int durationMs) { showSnackBar(text, QString(), durationMs); }

void OverlayHost::showSnackBar(const QString& text, const QString& leadingIcon, int durationMs) {
    m_snackQueue.push_back({text, durationMs, leadingIcon});
    if (!m_snack) showNextSnack();
}

void OverlayHost::hideCurrentSnackBar() {
    if (m_snackTimer) m_snackTimer->stop();
    m_snackTimer.reset();
    if (m_snack) {
        m_snack->hide();
        m_snack->deleteLater();
        m_snack = nullptr;
    }
    // The next one in line takes its place.
    showNextSnack();
}

void OverlayHost::dropQueuedSnackBars() { m_snackQueue.clear(); }

QString OverlayHost::currentSnackText() const {
    if (auto* s = dynamic_cast<SnackBar*>(m_snack.data())) return s->text();
    return {};
}

QString OverlayHost::currentSnackIcon() const {
    if (auto* s = dynamic_cast<SnackBar*>(m_snack.data())) return s->icon();
    return {};
}

void OverlayHost::showNextSnack() {
    if (m_snack) return;
    if (m_snackQueue.isEmpty()) {
        sync();
        return;
    }
    const PendingSnack next = m_snackQueue.takeFirst();
    m_snack = new SnackBar(next.text, next.icon, this);
    m_snackTimer = Clock::instance().createTimer();
    m_snackTimer->setSingleShot(true);
    connect(m_snackTimer.get(), &ClockTimer::timeout, this, [this] { hideCurrentSnackBar(); });
    m_snackTimer->start(next.durationMs);
    // A toast shows for a few seconds wherever the player looks: a screen reader reads it out as
    // it shows, so it is named first.
    kit_a11y::announce(m_snack, next.text);
    m_snack->show();
    sync();
    m_snack->raise();
}

void OverlayHost::placeSnack() {
    auto* s = dynamic_cast<SnackBar*>(m_snack.data());
    if (!s) return;
    const UiMetrics m = UiMetrics::of(this);
    const int margin = qRound(m.px(24));
    const QSize size = s->sizeFor(std::min(width() - 2 * margin, qRound(m.px(560))));
    s->setGeometry((width() - size.width()) / 2, height() - margin - size.height(), size.width(), size.height());
}
