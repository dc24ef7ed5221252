#include "presentation/widgets/tour/tour_overlay.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "presentation/widgets/tour/tour_tooltip.h"
#include "core/utils/console_log.h"
#include "ui/navigation/navigation_history.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <memory>

namespace {
constexpr CubicCurve kEaseInOut{0.42, 0.0, 0.58, 1.0};
constexpr double kTolerance = 0.5;

bool isEmptyRect(const QRectF& r) { return !(r.left() < r.right() && r.top() < r.bottom()); }

QPainterPath roundedPath(const QRectF& r, double radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}
}  // namespace

// --- painters ---

QPainterPath SpotlightBackdropPainter::path(QSizeF overlay) const {
    QPainterPath p;
    p.setFillRule(Qt::OddEvenFill);
    p.addRect(QRectF(QPointF(0, 0), overlay));
    for (const QRectF& r : rects)
        if (!isEmptyRect(r)) p.addRoundedRect(r, cornerRadius, cornerRadius);
    return p;
}

void SpotlightBackdropPainter::paint(QPainter& p, QSizeF overlay) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path(overlay), color);
    p.restore();
}

void BreathingBorderPainter::paint(QPainter& p, const QRectF& hole) const {
    const double t = std::clamp(breath, 0.0, 1.0);
    const QPainterPath rounded = roundedPath(hole, cornerRadius);
    QPainterPath outside;
    outside.addRect(hole.adjusted(-kReach, -kReach, kReach, kReach));
    outside = outside.subtracted(rounded);
    GlowCache& cache = GlowCache::instance();
    // The blur's sigma breathes too. Rather than a cache entry per frame, the two ends of each glow
    // are cached once and blended, which reads the same at these sizes.
    const auto glow = [&](double opacity, double sigma) {
        const QColor opaque = QColor::fromRgb(color.rgb());
        p.setOpacity(opacity * (1.0 - t));
        cache.paint(p, QStringLiteral("tour-hole"), rounded, opaque, sigma);
        p.setOpacity(opacity * t);
        cache.paint(p, QStringLiteral("tour-hole"), rounded, opaque, 2.0 * sigma);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(outside);
    glow(0.5 + 0.3 * t, 14.0);
    glow(0.65 + 0.3 * t, 4.0);
    p.setOpacity(1.0);
    p.setClipping(false);
    p.setPen(QPen(color, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(hole.adjusted(1, 1, -1, -1), cornerRadius));
    p.restore();
}

// --- backdrop ---

TourBackdrop::TourBackdrop(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tour-backdrop"));
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void TourBackdrop::setRects(const QList<QRectF>& rects) {
    SpotlightBackdropPainter next = m_painter;
    next.rects = rects;
    if (!next.shouldRepaint(m_painter)) return;
    m_painter = next;
    update();
}

void TourBackdrop::paintEvent(QPaintEvent*) {
    ++m_paints;
    QPainter p(this);
    m_painter.paint(p, QSizeF(size()));
}

// A tap on the dimmed page does nothing; the events stop here rather than reach the window.
void TourBackdrop::mousePressEvent(QMouseEvent* e) { e->accept(); }
void TourBackdrop::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void TourBackdrop::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void TourBackdrop::wheelEvent(QWheelEvent* e) { e->accept(); }

// --- breathing border ---

SpotlightBorder::SpotlightBorder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tour-spotlight-border"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // One breath in and out: 1800 ms each way.
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(2 * kHalfBreathMs);
    m_anim.setLoopCount(-1);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double phase = v.toDouble();
        const double there = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
        const double b = kEaseInOut.valueAt(there);
        if (b == m_breath) return;
        m_breath = b;
        update();
    });
    m_gate = ForegroundAnimationGate::forLoop(&m_anim, this);
}

SpotlightBorder::~SpotlightBorder() { m_anim.stop(); }

void SpotlightBorder::setHole(const QRectF& hole) {
    if (hole == m_hole && isVisible()) return;
    m_hole = hole;
    const double reach = BreathingBorderPainter::kReach;
    setGeometry(hole.adjusted(-reach, -reach, reach, reach).toAlignedRect());
    update();
}

void SpotlightBorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    BreathingBorderPainter painter;
    painter.breath = m_breath;
    painter.paint(p, m_hole.translated(-QPointF(pos())));
}

// --- overlay ---

TourOverlay::TourOverlay(QWidget* window, TourProvider* provider, Go go, Location location)
    : QObject(window), m_window(window), m_provider(provider), m_go(std::move(go)), m_location(std::move(location)) {
    if (!m_location) m_location = [] { return NavigationHistory::instance().current(); };
    m_backdrop = new TourBackdrop(window);
    OverlayHost::of(window)->addLayer(m_backdrop);
    window->installEventFilter(this);
    // Escape ends the tour, wherever the keyboard focus is in the window (a dialog over the tour
    // keeps its own Escape).
    qApp->installEventFilter(this);
    if (provider) connect(provider, &TourProvider::changed, this, &TourOverlay::rebuild);
    connect(&TourAnchorEvents::instance(), &TourAnchorEvents::changed, this, [this] { scheduleLayoutCheck(); });
    // A new UI scale changes the card's text and the anchor's place without resizing the window:
    // once the whole window has taken the new scale, the card is measured and placed again.
    watchUiScale(m_backdrop, [this, scheduled = std::make_shared<bool>(false)](const UiMetrics&) {
        if (*scheduled || !m_currentStop) return;
        *scheduled = true;
        afterFrame([this, scheduled] {
            *scheduled = false;
            if (m_currentStop) rebuild();
        });
    });
    rebuild();
}

TourOverlay::~TourOverlay() {
    for (auto& a : m_scrolls)
        if (a) a->stop();
    dropCard();
    for (auto& b : m_borders)
        if (b) b->deleteLater();
    if (m_backdrop) m_backdrop->deleteLater();
}

QList<SpotlightBorder*> TourOverlay::borders() const {
    QList<SpotlightBorder*> out;
    for (const auto& b : m_borders)
        if (b) out.push_back(b);
    return out;
}

QWidget* TourOverlay::card() const { return m_card && m_card->isVisible() ? m_card.data() : nullptr; }
TourArrow* TourOverlay::arrow() const { return m_arrow && m_arrow->isVisible() ? m_arrow.data() : nullptr; }

QRectF TourOverlay::visibleRectInWindow(const QWidget* w) {
    const QWidget* window = w->window();
    QRectF r(QPointF(w->mapTo(window, QPoint(0, 0))), QSizeF(w->size()));
    // Every holder clips what it holds: a part scrolled under the page's edge is not on screen,
    // so the hole stops where the page's viewport does instead of taking in the header above it.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRectF(QPointF(p->mapTo(window, QPoint(0, 0))), QSizeF(p->size()));
    return r;
}

std::optional<QRectF> TourOverlay::pageViewportInWindow(const QWidget* anchor) {
    const QWidget* window = anchor->window();
    std::optional<QRectF> out;
    // The outermost viewport: an inner scroller (a table's) sits inside the page anyway.
    for (const QWidget* w = anchor->parentWidget(); w && w != window; w = w->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w); area && area->viewport()->isAncestorOf(anchor))
            out = QRectF(QPointF(area->viewport()->mapTo(window, QPoint(0, 0))), QSizeF(area->viewport()->size()));
    return out;
}

QList<QRectF> TourOverlay::measureAnchors(const TourStop& stop, const QWidget* overlay) {
    QList<QRectF> out;
    if (!overlay || !overlay->isVisible()) return out;
    const QWidget* window = overlay->window();
    const double W = overlay->width(), H = overlay->height();
    const double pad = UiMetrics::of(overlay).logical(kSpotlightPadding);
    const QPointF origin = overlay->mapFrom(window, QPoint(0, 0));
    for (const QString& name : stop.anchors) {
        QRectF r;
        std::optional<QRectF> page;
        for (QWidget* a : TourAnchors::targets(name)) {
            if (!a->isVisible() || a->window() != window) continue;
            const QRectF v = visibleRectInWindow(a);
            if (v.isEmpty()) continue;
            r = r.isNull() ? v : r.united(v);
            if (!page) page = pageViewportInWindow(a);
        }
        if (r.isNull()) continue;
        r.translate(origin);
        // The hole leaves room round what it shows, and the whole of it, glow line included, stays
        // in the window; round an anchor in a scrolling page it stays in the page, so where the
        // page's edge cuts the anchor the hole ends there rather than taking in the header.
        double left = pad, top = pad, right = std::max(pad, W - pad), bottom = std::max(pad, H - pad);
        if (page) {
            const QRectF p = page->translated(origin);
            left = std::max(left, p.left());
            top = std::max(top, p.top());
            right = std::max(left, std::min(right, p.right()));
            bottom = std::max(top, std::min(bottom, p.bottom()));
        }
        // Edge by edge, so that an anchor clamped to nothing gives a hole of no size at all.
        const double l = std::clamp(r.left() - pad, left, right), rt = std::clamp(r.right() + pad, left, right);
        const double t = std::clamp(r.top() - pad, top, bottom), b = std::clamp(r.bottom() + pad, top, bottom);
        out.push_back(QRectF(l, t, rt - l, b - t));
    }
    return out;
}

double TourOverlay::pageTop(const TourStop& stop, const QWidget* overlay) {
    if (!overlay || stop.anchors.isEmpty()) return 0;
    const QList<QWidget*> targets = TourAnchors::targets(stop.anchors.first());
    if (targets.isEmpty()) return 0;
    const std::optional<QRectF> page = pageViewportInWindow(targets.first());
    if (!page) return 0;
    return std::max(0, overlay->mapFrom(overlay->window(), page->topLeft().toPoint()).y());
}

bool TourOverlay::rectsDiffer(const QList<QRectF>& a, const QList<QRectF>& b) {
    if (a.size() != b.size()) return true;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].left() - b[i].left()) > kTolerance || std::abs(a[i].top() - b[i].top()) > kTolerance ||
            std::abs(a[i].right() - b[i].right()) > kTolerance || std::abs(a[i].bottom() - b[i].bottom()) > kTolerance)
            return true;
    }
    return false;
}

void TourOverlay::clear() {
    m_currentStop.reset();
    m_overlaySize.reset();
    m_anchorRects.clear();
    // The end of the tour cancels a pending scroll-into-view.
    ++m_generation;
    m_isScrollingToAnchor = false;
    for (auto& a : m_scrolls)
        if (a) a->stop();
    m_scrolls.clear();
    dropCard();
    syncBorders({});
    watchAnchor(TourStop{});
    if (m_backdrop) {
        m_backdrop->setRects({});
        m_backdrop->hide();
    }
}

TourOverlay::StopPage TourOverlay::pageOf(int i) {
    const auto is = [](const QString& route) { return [route](const QString& path) { return path == route; }; };
    const auto tabs = [](const QString& path) {
        return path == QLatin1String("/performance-profile") || path == QLatin1String("/game-analysis") || path == QLatin1String("/goals");
    };
    if (i == TourStops::kWelcome || i == TourStops::kStartCoachedSession) return {[](const QString&) { return true; }, std::nullopt};
    if (i == 1) return {tabs, QStringLiteral("/performance-profile")};
    if (i == 7) return {tabs, QStringLiteral("/goals")};
    if (i == TourStops::kGameAnalysis) return {tabs, QStringLiteral("/game-analysis")};
    if (i >= 2 && i <= 5) return {is(QStringLiteral("/performance-profile")), QStringLiteral("/performance-profile")};
    if (i >= 8 && i <= TourStops::kLaunchGame) return {is(QStringLiteral("/goals")), QStringLiteral("/goals")};
    if (i == TourStops::kMatchHistory) return {is(QStringLiteral("/game-analysis")), QStringLiteral("/game-analysis")};
    if (i >= 24) return {is(QStringLiteral("/settings")), QStringLiteral("/settings")};
    // The session summary and one match's analysis need their session or match: never opened here.
    if (i >= TourStops::kSessionSummary && i <= TourStops::kViewFullMatch) return {is(QStringLiteral("/session")), std::nullopt};
    return {[](const QString& path) { return path.startsWith(QLatin1String("/postgame-game-analysis/")); }, std::nullopt};
}

bool TourOverlay::bringStopsPage(const TourStop& stop) {
    if (stop.anchors.isEmpty() || !m_location) return true;
    const std::optional<QString> location = m_location();
    if (!location) return true;
    const QString path = QUrl(*location).path();
    const StopPage page = pageOf(stop.index);
    if (page.shows(path)) return true;
    if (page.route) {
        // Its anchor is built by the page; the stop's wait for it covers the page's build.
        if (m_go) m_go(*page.route);
        return true;
    }
    // A card about what is not on screen says nothing: the stop is passed.
    consoleLog(QStringLiteral("[TOUR] stop %1 is not on this page; passed").arg(stop.index));
    QPointer<TourProvider> p = m_provider;
    const int index = stop.index;
    QMetaObject::invokeMethod(this, [p, index] {
        if (p && p->isActive() && p->stopIndex() == index) p->next();
    }, Qt::QueuedConnection);
    return false;
}

void TourOverlay::rebuild() {
    const TourStop* s = m_provider ? m_provider->currentStop() : nullptr;
    if (!s || !m_window || !m_backdrop) {
        clear();
        return;
    }
    const TourStop stop = *s;
    const bool stopChanged = m_currentStop != stop.index;
    if (stopChanged && !bringStopsPage(stop)) {
        m_currentStop = stop.index;
        dropCard();
        return;
    }
    if (stop.scrollIntoView && !stop.anchors.isEmpty() && m_lastScrolledStopIndex != stop.index) {
        m_lastScrolledStopIndex = stop.index;
        m_isScrollingToAnchor = true;
        const int generation = ++m_generation;
        afterFrame([this, generation, index = stop.index] { pollForAnchor(generation, index, 0); });
    } else if (stopChanged && m_isScrollingToAnchor) {
        // The previous stop's wait ends with it; this stop needs none.
        ++m_generation;
        m_isScrollingToAnchor = false;
    }

    m_backdrop->setGeometry(m_window->rect());
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents, stop.advanceOnAnchorAction);
    m_backdrop->show();
    if (OverlayHost* host = OverlayHost::of(m_window)) host->addLayer(m_backdrop);

    const QList<QRectF> rects = m_isScrollingToAnchor ? QList<QRectF>{} : measureAnchors(stop, m_backdrop);
    m_currentStop = stop.index;
    m_overlaySize = QSizeF(m_backdrop->size());
    m_anchorRects = rects;
    watchAnchor(stop);

    m_backdrop->setRects(rects);
    syncBorders(rects);
    if (m_isScrollingToAnchor) {
        dropCard();
        return;
    }
    showCard(stop, rects.isEmpty() ? std::nullopt : std::optional<QRectF>(rects.first()));
}

void TourOverlay::syncBorders(const QList<QRectF>& rects) {
    QList<QRectF> holes;
    for (const QRectF& r : rects)
        if (!isEmptyRect(r)) holes.push_back(r);
    m_borders.removeAll(nullptr);
    // Borders are matched to holes by position, so a hole that only moves keeps its breath.
    while (m_borders.size() > holes.size()) {
        SpotlightBorder* b = m_borders.takeLast();
        b->hide();
        b->deleteLater();
    }
    OverlayHost* host = m_window ? OverlayHost::of(m_window) : nullptr;
    while (m_borders.size() < holes.size()) {
        auto* b = new SpotlightBorder(m_window);
        if (host) host->addLayer(b);
        m_borders.push_back(b);
    }
    for (int i = 0; i < holes.size(); ++i) {
        m_borders[i]->setHole(holes[i]);
        m_borders[i]->show();
    }
    // The card stays above the glow.
    if (m_arrow) m_arrow->raise();
    if (m_card) m_card->raise();
    if (host && host->isVisible()) host->raise();
}

std::function<void()> TourOverlay::primaryAction(const TourStop& stop) {
    QPointer<TourProvider> p = m_provider;
    switch (stop.index) {
    case TourStops::kLaunchGame:
        return [this, p] {
            if (m_go) m_go(QStringLiteral("/game-analysis"));
            afterFrame([p] { if (p) p->jumpToGameAnalysis(); });
        };
    case TourStops::kViewFullMatch:
        return [this, p] {
            if (!p) return;
            if (p->isMiniTour()) {
                p->finishMiniTour();
                return;
            }
            p->markSessionEndSeen();
            if (m_go) m_go(QStringLiteral("/game-analysis"));
            afterFrame([p] { if (p) p->next(); });
        };
    case TourStops::kScorecardTab:
        return [this, p] {
            if (m_go) m_go(QStringLiteral("/settings"));
            afterFrame([p] { if (p) p->next(); });
        };
    default:
        if (stop.advanceOnAnchorAction) return {};
        return [p] { if (p) p->next(); };
    }
}

void TourOverlay::showCard(const TourStop& stop, const std::optional<QRectF>& anchor) {
    QPointer<TourProvider> p = m_provider;
    OverlayHost* host = OverlayHost::of(m_window);
    const QSizeF overlay = QSizeF(m_backdrop->size());
    if (m_cardStop != stop.index || !m_card) {
        dropCard();
        m_cardStop = stop.index;
        consoleLog(QStringLiteral("[TOUR] showing stop %1").arg(stop.index));
        const auto skip = [p] { if (p) p->skip(); };
        if (stop.placement == TourPlacement::welcomeModal) {
            m_card = new TourWelcomeModal(stop, [p] { if (p) p->next(); }, skip, m_window);
        } else {
            AnchoredTooltipActions actions;
            actions.onPrimary = primaryAction(stop);
            actions.onSkip = skip;
            const bool noBack = stop.index == TourStops::kLaunchGame || stop.advanceOnAnchorAction || stop.index == TourStops::kWelcome ||
                                TourStops::isSectionStart(stop.index);
            if (!noBack) actions.onBack = [p] { if (p) p->back(); };
            m_card = new TourTooltipCard(anchoredTooltipCard(stop, actions), m_window);
            m_arrow = new TourArrow(TourArrowDirection::up, QColor::fromRgba(TourArrow::kTourColor), TourArrow::kTourSize, m_window);
            host->addLayer(m_arrow);
        }
        host->addLayer(m_card);
        // While the backdrop blocks the page the card keeps the keyboard too; at a stop the
        // player passes by using the real element, the page keeps it.
        host->setLayerHoldsFocus(m_card, !stop.advanceOnAnchorAction);
    }
    if (stop.placement == TourPlacement::welcomeModal) {
        const int w = qRound(TourWelcomeModal::boxWidth(m_window, overlay.width()));
        const int h = m_card->heightForWidth(w);
        m_card->setGeometry(QRect(qRound((overlay.width() - w) / 2), qRound((overlay.height() - h) / 2), w, h));
        m_card->show();
        m_card->raise();
        return;
    }
    const double cw = TourTooltipCard::cardWidth(m_window);
    const int h = m_card->heightForWidth(qRound(cw));
    const TourTooltipPlacement place = TourTooltipLayout::place(stop.placement, overlay, anchor, cw, h, pageTop(stop, m_backdrop));
    m_card->setGeometry(QRectF(place.card.topLeft(), QSizeF(place.card.width(), h)).toRect());
    if (place.arrow) {
        m_arrow->setDirection(place.arrowDirection);
        m_arrow->setGeometry(place.arrow->toRect());
        m_arrow->show();
        m_arrow->raise();
    } else {
        m_arrow->hide();
    }
    m_card->show();
    m_card->raise();
    if (host->isVisible()) host->raise();
}

void TourOverlay::dropCard() {
    // Deleted later: the card's own button may be the one whose press led here.
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    if (m_arrow) {
        m_arrow->hide();
        m_arrow->deleteLater();
    }
    m_card = nullptr;
    m_arrow = nullptr;
    m_cardStop = -1;
}

void TourOverlay::watchAnchor(const TourStop& stop) {
    for (auto& o : m_watched)
        if (o) o->removeEventFilter(this);
    m_watched.clear();
    // Moves and resizes of the anchor or of anything holding it (a scrolled viewport moves its
    // content) are what can shift a hole.
    for (const QString& name : stop.anchors) {
        for (QWidget* t : TourAnchors::targets(name))
            for (QWidget* w = t; w && w != m_window; w = w->parentWidget()) {
                if (m_watched.contains(w)) continue;
                w->installEventFilter(this);
                m_watched.push_back(w);
            }
    }
}

bool TourOverlay::eventFilter(QObject* o, QEvent* e) {
    const QEvent::Type t = e->type();
    if (t == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && m_provider && m_provider->isActive() && m_window) {
        auto* target = qobject_cast<QWidget*>(o);
        OverlayHost* host = OverlayHost::of(m_window);
        if (target && target->window() == m_window && !(host && host->topRoute())) {
            m_provider->skip();
            return true;
        }
    }
    if (o == m_window) {
        if (t == QEvent::Resize && m_currentStop) rebuild();
        return false;
    }
    if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide) scheduleLayoutCheck();
    return false;
}

void TourOverlay::scheduleLayoutCheck() {
    if (m_layoutCheckScheduled || !m_currentStop) return;
    m_layoutCheckScheduled = true;
    // After the events of this frame have been handled, once, however many moves came in.
    QMetaObject::invokeMethod(this, [this] { checkAnchorLayout(); }, Qt::QueuedConnection);
}

void TourOverlay::checkAnchorLayout() {
    m_layoutCheckScheduled = false;
    if (!m_window || !m_currentStop || !m_overlaySize || m_isScrollingToAnchor) return;
    const TourStop* stop = m_provider ? m_provider->currentStop() : nullptr;
    if (!stop) return;
    if (rectsDiffer(measureAnchors(*stop, m_backdrop), m_anchorRects)) rebuild();
    // An anchor attached after the stop was shown is watched from now on.
    else watchAnchor(*stop);
}

bool TourOverlay::stillCurrent(int generation, int stopIndex) const {
    return m_provider && m_provider->isActive() && m_provider->stopIndex() == stopIndex && m_generation == generation &&
           m_lastScrolledStopIndex == stopIndex;
}

void TourOverlay::afterFrame(std::function<void()> fn) {
    QPointer<TourOverlay> self = this;
    // Whichever comes first, once: the next paint, or the fallback. The window itself is never
    // painted while the page covers it, and a backdrop shown in this same turn has not painted
    // yet; waiting on either alone left the tour dimmed with no card.
    auto pending = std::make_shared<std::function<void()>>(std::move(fn));
    const auto run = [self, pending] {
        if (!self || !*pending) return;
        std::function<void()> f = std::move(*pending);
        *pending = nullptr;
        f();
    };
    QWidget* target = m_backdrop && m_backdrop->isVisible() ? static_cast<QWidget*>(m_backdrop) : m_window.data();
    afterNextFrame(target, run);
    Clock::instance().singleShot(kFrameFallbackMs, this, run);
}

namespace {
// An anchor that lies outside a scroll area's view while the area cannot scroll at all is one
// whose page has not been laid out yet.
bool layoutSettledAround(const QWidget* anchor) {
    for (const QWidget* w = anchor->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        if (!area || !area->viewport()->isAncestorOf(anchor)) continue;
        const QRect r(anchor->mapTo(area->viewport(), QPoint(0, 0)), anchor->size());
        const QScrollBar* v = area->verticalScrollBar();
        if (v && v->maximum() == v->minimum() && r.top() >= area->viewport()->height()) return false;
    }
    return true;
}
}  // namespace

void TourOverlay::pollForAnchor(int generation, int stopIndex, int attempt) {
    if (!stillCurrent(generation, stopIndex)) return;
    if (attempt >= kAnchorPollAttempts) {
        // Not built in time: the stop is shown without a hole rather than waited on.
        consoleLog(QStringLiteral("[TOUR] stop %1: its anchor is not on screen; shown without a highlight").arg(stopIndex));
        finishScroll(generation, stopIndex);
        return;
    }
    const TourStop* stop = m_provider->currentStop();
    const QList<QWidget*> targets = stop && !stop->anchors.isEmpty() ? TourAnchors::targets(stop->anchors.first()) : QList<QWidget*>{};
    QWidget* anchor = targets.isEmpty() ? nullptr : targets.first();
    if (anchor && anchor->isVisible() && anchor->window() == m_window) {
        // A page just shown may not have laid out yet: its scroll range is not there to move.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (layoutSettledAround(anchor) || attempt + 1 >= kAnchorPollAttempts) {
            scrollToAnchor(generation, stopIndex, anchor);
            return;
        }
    }
    Clock::instance().singleShot(kAnchorPollMs, this, [this, generation, stopIndex, attempt] { pollForAnchor(generation, stopIndex, attempt + 1); });
}

void TourOverlay::scrollToAnchor(int generation, int stopIndex, QWidget* anchor) {
    // Every enclosing scroll area, innermost first, brings the anchor's leading edge a tenth of the
    // way into its viewport; an outer one allows for what the inner ones will move.
    struct Move {
        QScrollBar* bar;
        int from, to;
    };
    QList<Move> moves;
    QPoint innerShift;
    for (QWidget* w = anchor->parentWidget(); w && w != m_window; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area || !area->viewport()->isAncestorOf(anchor)) continue;
        const QWidget* vp = area->viewport();
        const QRect r(anchor->mapTo(vp, QPoint(0, 0)) - innerShift, anchor->size());
        const auto target = [](QScrollBar* bar, int leading, int extent, int viewport) {
            const double delta = leading - kScrollAlignment * (viewport - extent);
            return std::clamp(bar->value() + int(std::lround(delta)), bar->minimum(), bar->maximum());
        };
        QPoint shift;
        if (QScrollBar* v = area->verticalScrollBar(); v && v->maximum() > v->minimum()) {
            const int to = target(v, r.top(), r.height(), vp->height());
            if (to != v->value()) moves.push_back({v, v->value(), to});
            shift.ry() = to - v->value();
        }
        if (QScrollBar* h = area->horizontalScrollBar(); h && h->maximum() > h->minimum()) {
            const int to = target(h, r.left(), r.width(), vp->width());
            if (to != h->value()) moves.push_back({h, h->value(), to});
            shift.rx() = to - h->value();
        }
        innerShift += shift;
    }
    if (moves.isEmpty()) {
        finishScroll(generation, stopIndex);
        return;
    }
    auto remaining = std::make_shared<int>(int(moves.size()));
    for (const Move& m : moves) {
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(kScrollMs);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        QPointer<QScrollBar> bar = m.bar;
        connect(anim, &QVariantAnimation::valueChanged, this, [bar, m](const QVariant& v) {
            if (bar) bar->setValue(m.from + int(std::lround((m.to - m.from) * MotionCurves::easeOutCubic.valueAt(v.toDouble()))));
        });
        connect(anim, &QVariantAnimation::finished, this, [this, anim, remaining, generation, stopIndex] {
            m_scrolls.removeAll(anim);
            anim->deleteLater();
            if (--*remaining == 0) finishScroll(generation, stopIndex);
        });
        m_scrolls.push_back(anim);
        anim->start();
    }
}

void TourOverlay::finishScroll(int generation, int stopIndex) {
    if (!stillCurrent(generation, stopIndex)) return;
    afterFrame([this, generation, stopIndex] {
        if (!stillCurrent(generation, stopIndex)) return;
        m_isScrollingToAnchor = false;
        rebuild();
    });
}
