/*
 * Turns mouse-wheel notches into eased glides of a scroll bar, and floats a button over a page
 * while enough of it remains below. SmoothWheelScroll filters wheel events on the viewport, adds
 * their deltas to a pending target and interpolates the bar towards it. ScrollMoreIndicator
 * follows the bar's value and range signals: evaluate() decides visibility, and setShown() drives
 * the fade, the bob and keyboard access. A click on its CutScrollButton starts a separate glide on
 * the same bar, whose movement comes back to evaluate() through those signals.
 */
#include "presentation/widgets/motion/smooth_scroll.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/custom/cut_corner.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace {
// Both switches must be on; with either one off, a wheel notch or a fade jumps straight to its end
// value.
bool tickersOnFor(const QWidget* w) { return TickersEnabled::instance().value() && LifecycleTickerMode::tickersEnabledFor(w); }
}  // namespace

// ---- SmoothWheelScroll --------------------------------------------------------------------------

SmoothWheelScroll::SmoothWheelScroll(QAbstractScrollArea* area) : QObject(area), m_area(area) {
    setObjectName(QStringLiteral("smooth-wheel-scroll"));
    // Qt runs the most recently installed filter first, so this one sees the wheel event ahead of
    // the area's own viewport handling.
    if (area) area->viewport()->installEventFilter(this);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(MotionTimings::wheelMs);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (!m_area) return;
        // The animation itself runs linearly from 0 to 1 and the easing is applied here: from 100
        // to 400, an eased t of 0.5 puts the bar at 250.
        const double t = MotionCurves::easeOutCubic.valueAt(v.toDouble());
        m_area->verticalScrollBar()->setValue(int(std::lround(m_from + (m_to - m_from) * t)));
    });
    connect(&m_anim, &QAbstractAnimation::finished, this, [this] {
        // Reached when a glide runs to its end. A stop midway does not emit finished, so stop()
        // and onNotch() clear the target themselves.
        if (m_pending == m_to) m_pending.reset();
    });
}

void SmoothWheelScroll::stop() {
    m_anim.stop();
    // Left set, the old target would be the base of the next notch instead of the bar's real
    // position.
    m_pending.reset();
}

// Qt reports a turn away from the user as positive, while scroll bar values grow downward, hence
// the minus. With a single step of 20 and 3 wheel lines, an angle of 120 gives -60, and a finer
// step of 30 gives -15.
double SmoothWheelScroll::deltaOf(const QWheelEvent& e, const QScrollBar& bar) {
    return -(e.angleDelta().y() / 120.0) * bar.singleStep() * QApplication::wheelScrollLines();
}

bool SmoothWheelScroll::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::Wheel || !m_area || o != m_area->viewport()) return false;
    auto* we = static_cast<QWheelEvent*>(e);
    const QPointingDevice* device = we->pointingDevice();
    if (!device || device->type() != QInputDevice::DeviceType::Mouse) return false;
    QScrollBar* bar = m_area->verticalScrollBar();
    if (!bar || bar->maximum() < bar->minimum()) return false;
    onNotch(deltaOf(*we, *bar));
    // Consumed even where onNotch() moves nothing, as at the end of the page, so the area does not
    // scroll a second time for the same event.
    return true;
}

void SmoothWheelScroll::onNotch(double dy) {
    if (dy == 0.0 || !m_area) return;
    QScrollBar* bar = m_area->verticalScrollBar();
    const int current = bar->value();
    // Notches add up on the pending target, not on the half-way position: from 100 with steps of
    // 60, a second notch arriving at 130 aims at 220, not 190.
    const double base = m_pending ? *m_pending : current;
    // Clamping before the target is stored keeps notches beyond the end from piling up, so the
    // first notch back takes effect at once.
    const int target = std::clamp(int(std::lround(base + dy)), bar->minimum(), bar->maximum());
    // Nothing to do at an edge. With a glide pending, a target equal to the current value must
    // still go through, because it replaces the older one.
    if (target == current && !m_pending) return;
    if (!tickersOnFor(m_area->viewport())) {
        m_anim.stop();
        m_pending.reset();
        bar->setValue(target);
        return;
    }
    // A glide cut short by the next notch ends here; its target is replaced below.
    if (m_anim.state() == QAbstractAnimation::Running) {
        m_anim.stop();
        if (m_pending == m_to) m_pending.reset();
    }
    m_pending = target;
    // Both ends are set before start(), which can emit its first value at once and would otherwise
    // use the previous glide's ends.
    m_from = current;
    m_to = target;
    m_anim.start();
}

// ---- CutScrollButton ----------------------------------------------------------------------------

CutScrollButton::CutScrollButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("scroll-more-button"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("More below"));
    // A stop of the keyboard only while it shows (its indicator says when).
    setFocusPolicy(Qt::NoFocus);
    // The ring takes its corner cuts from the same default box configuration that paintEvent()
    // draws.
    focus_ring::setShape(this, QSizeF(CutEdgeBox::Config{}.shape.cutX(), CutEdgeBox::Config{}.shape.cutY()));
    watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.logical(32)), qRound(m.logical(32))); });
}

QSize CutScrollButton::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(32 * z), qRound(32 * z));
}

void CutScrollButton::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 32 * z, 32 * z);
    CutEdgeBox::paintBox(p, box, CutEdgeBox::Config{}, z);
    const double is = 16 * z;
    // The up arrow turned half a turn.
    p.translate(box.center());
    p.rotate(180);
    // Centred on the origin, which the translation moved to the middle of the box, so the half
    // turn leaves the icon in place.
    IconCache::instance().paint(p, QStringLiteral(":/icons/arrow-up.svg"), QRectF(-is / 2, -is / 2, is, is),
                                QColor::fromRgba(m_hovered ? 0xFFC5DCFF : 0xFF7088A8));
}

void CutScrollButton::enterEvent(QEnterEvent* e) {
    QAbstractButton::enterEvent(e);
    m_hovered = true;
    update();
}

void CutScrollButton::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    m_hovered = false;
    update();
}

void CutScrollButton::keyPressEvent(QKeyEvent* e) {
    // Enter as well as Space, as on every button of the app.
    if (focus_order::isPressKey(e) && e->key() != Qt::Key_Space) return click();
    QAbstractButton::keyPressEvent(e);
}

// ---- ScrollMoreIndicator ------------------------------------------------------------------------

double ScrollMoreIndicator::bobValueAt(qint64 ms) {
    if (ms <= 0 || ms >= qint64(kBobHalfMs) * kBobHalves) return 0.0;
    const qint64 half = ms / kBobHalfMs;
    const double f = double(ms % kBobHalfMs) / kBobHalfMs;
    return half % 2 == 0 ? f : 1.0 - f;
}

// From offset 1000 in a 600 px viewport the target is 1510, leaving 15% of the old view on screen;
// a maximum of 1200 cuts it to 1200. A negative maximum counts as 0, since std::clamp needs
// ordered bounds.
int ScrollMoreIndicator::scrollTarget(int offset, int viewportHeight, int maximum) {
    return std::clamp(int(std::lround(offset + 0.85 * viewportHeight)), 0, std::max(0, maximum));
}

ScrollMoreIndicator::ScrollMoreIndicator(QAbstractScrollArea* area, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scroll-more-indicator"));
    m_button = new CutScrollButton;
    m_hover = new CustomHoverContainer(
        m_button,
        [] {
            KitTextOptions o;
            o.wrap = false;
            return new KitText(QStringLiteral("More below"), KitText::fixed(AppTheme::caption11Fixed()), o);
        },
        96.0, this);
    m_effect = new QGraphicsOpacityEffect(m_hover);
    m_effect->setOpacity(0.0);
    m_hover->setGraphicsEffect(m_effect);
    // The indicator starts hidden, so its container and the button inside let mouse events through
    // until setShown() turns this off.
    m_hover->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    connect(m_button, &QAbstractButton::clicked, this, &ScrollMoreIndicator::scrollDown);

    m_bob.setStartValue(0.0);
    m_bob.setEndValue(1.0);
    m_bob.setDuration(kBobHalfMs * kBobHalves);
    connect(&m_bob, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_bobValue = bobValueAt(qint64(std::lround(v.toDouble() * kBobHalfMs * kBobHalves)));
        placeButton();
    });
    connect(&m_bob, &QAbstractAnimation::finished, this, [this] {
        m_bobValue = 0.0;
        placeButton();
    });
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setDuration(kFadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double target = m_visible ? 1.0 : 0.0;
        // Fades start from the opacity reached so far: hiding at 0.4 runs from 0.4 to 0 instead of
        // first jumping to 1.
        m_opacity = m_fadeFrom + (target - m_fadeFrom) * MotionCurves::easeOut.valueAt(v.toDouble());
        m_effect->setOpacity(m_opacity);
    });
    m_scroll.setStartValue(0.0);
    m_scroll.setEndValue(1.0);
    m_scroll.setDuration(kScrollMs);
    connect(&m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (!m_area) return;
        const double t = MotionCurves::easeOutCubic.valueAt(v.toDouble());
        m_area->verticalScrollBar()->setValue(int(std::lround(m_scrollFrom + (m_scrollTo - m_scrollFrom) * t)));
    });

    // The first callback stops the bob; the second starts a fresh run, not the interrupted one,
    // and does so while the button is shown.
    m_gate = new ForegroundAnimationGate([this] { m_bob.stop(); },
                                         [this] {
                                             if (m_visible) startBob();
                                         },
                                         this);
    m_lastTickers = tickersOn();
    connect(&TickersEnabled::instance(), &TickersEnabled::valueChanged, this, [this] {
        const bool now = tickersOn();
        // The global switch can change without altering the combined state, and then a running bob
        // must not be restarted.
        if (now == m_lastTickers) return;
        m_lastTickers = now;
        if (now && m_visible) startBob();
    });
    watchUiScale(this, [this](const UiMetrics& m) {
        setFixedSize(qRound(m.logical(32)), qRound(m.logical(38)));
        // The threshold grows with the zoom, so a new scale can change visibility without any
        // scrolling.
        evaluate();
    });
    // Comes last because it runs evaluate(), which may show the button and then uses the effect
    // and animations set up above.
    setScrollArea(area);
}

ScrollMoreIndicator::~ScrollMoreIndicator() {
    // QObject would drop these connections only after the members are destroyed.
    for (const auto& c : m_conns) disconnect(c);
}

void ScrollMoreIndicator::setScrollArea(QAbstractScrollArea* area) {
    // The former bar is cut off first, or its movements would keep triggering evaluate(). A null
    // area leaves no connections and hides the button.
    for (const auto& c : m_conns) disconnect(c);
    m_conns.clear();
    m_area = area;
    if (area) {
        QScrollBar* bar = area->verticalScrollBar();
        m_conns << connect(bar, &QScrollBar::valueChanged, this, &ScrollMoreIndicator::evaluate);
        m_conns << connect(bar, &QScrollBar::rangeChanged, this, &ScrollMoreIndicator::evaluate);
    }
    evaluate();
}

bool ScrollMoreIndicator::tickersOn() const { return tickersOnFor(this); }

void ScrollMoreIndicator::evaluate() {
    bool v = false;
    if (m_area) {
        const QScrollBar* bar = m_area->verticalScrollBar();
        // The comparison is strict: at zoom 1 with a maximum of 1000, offset 903 leaves 97 and
        // shows the button, offset 904 leaves 96 and hides it.
        v = shouldShow(bar->maximum(), bar->value(), kThreshold * UiMetrics::of(this).zoom);
    }
    setShown(v);
}

void ScrollMoreIndicator::setShown(bool v) {
    // evaluate() runs on each scroll step; without this return the fade and the bob would restart
    // all the time.
    if (v == m_visible) return;
    m_visible = v;
    m_hover->setAttribute(Qt::WA_TransparentForMouseEvents, !v);
    // Faded out it is no stop; the keyboard on it (the page scrolled to its end by it) moves on to
    // the next control rather than stay on a button no one sees.
    if (!v && m_button->hasFocus()) {
        const QList<QWidget*> stops = focus_order::tabStops(window());
        const qsizetype at = stops.indexOf(m_button);
        if (at >= 0 && stops.size() > 1) stops[(at + 1) % stops.size()]->setFocus(Qt::TabFocusReason);
    }
    m_button->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus);
    // Still focused when no other stop took over; changing the policy does not take focus away by
    // itself.
    if (!v && m_button->hasFocus()) m_button->clearFocus();
    m_fade.stop();
    if (tickersOn()) {
        m_fadeFrom = m_opacity;
        m_fade.start();
    } else {
        m_opacity = v ? 1.0 : 0.0;
        m_effect->setOpacity(m_opacity);
    }
    if (v && AppLifecycle::instance().isAppInForeground()) startBob();
    if (!v) {
        m_bob.stop();
        m_bobValue = 0.0;
        placeButton();
    }
}

void ScrollMoreIndicator::startBob() {
    // start() does nothing on a running animation, so it is stopped first to begin again from
    // rest.
    m_bob.stop();
    m_bobValue = 0.0;
    m_bob.start();
    placeButton();
}

// Bob 0 puts the button at y 0 and bob 1 at y 6, so its 32 px plus the 6 px of travel fill the 38
// px widget.
void ScrollMoreIndicator::placeButton() {
    const double z = UiMetrics::of(this).zoom;
    // At rest (bob 0) the button sits 3 px above the middle of its 6 px travel.
    m_hover->setGeometry(0, qRound((3.0 + bobOffset(m_bobValue)) * z), qRound(32 * z), qRound(32 * z));
}

void ScrollMoreIndicator::resizeEvent(QResizeEvent*) { placeButton(); }

QSize ScrollMoreIndicator::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(32 * z), qRound(38 * z));
}

void ScrollMoreIndicator::scrollDown() {
    if (!m_area) return;
    QScrollBar* bar = m_area->verticalScrollBar();
    m_scroll.stop();
    // A second click during a glide measures from where the bar is now, unlike wheel notches,
    // which add to the earlier target.
    m_scrollFrom = bar->value();
    m_scrollTo = scrollTarget(bar->value(), m_area->viewport()->height(), bar->maximum());
    m_scroll.start();
}

void ScrollMoreIndicator::showTipNow() { m_hover->showTipNow(); }

// Stopping animations midway leaves their values midway and emits no finished signal, so opacity
// and bob are set to their end values by hand.
void ScrollMoreIndicator::settle() {
    m_fade.stop();
    m_bob.stop();
    m_bobValue = 0.0;
    m_opacity = m_visible ? 1.0 : 0.0;
    m_effect->setOpacity(m_opacity);
    placeButton();
}
