/*
 * Draws the eye to a wrapped button by scrolling its page to the top and then playing a short
 * swell with a glow. A cue starts play(), which leads through afterFrame(), scrollThenPulse() and
 * schedulePulse() to startPulse(). From there the controller's ticks call drawPulse(), and an
 * overlay layer paints the values current() reports. These steps run across frames and timers, so
 * each run has a generation number, and a step carrying an old number does nothing.
 */
#include "presentation/widgets/app_bar/launch_game_emphasis.h"

#include "core/utils/clock.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/pressable_surface.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// The pulse is drawn above the page, on a layer of the window as the focus ring is: the button
// ends its header row, and anything drawn by the button or its row is cut at the row's box, which
// took the glow and the swell on the button's right side away.
class LaunchEmphasisLayer : public QWidget {
public:
    LaunchEmphasisLayer(LaunchGameEmphasis* owner, QWidget* scaled, CutShapeBorder outline, QColor color, QWidget* parent)
        : QWidget(parent), m_owner(owner), m_scaled(scaled), m_outline(outline), m_color(color) {
        setObjectName(QStringLiteral("launch-emphasis-layer"));
        // The layer lies over the real button, so clicks have to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void place() {
        if (!m_owner || !m_owner->isVisible() || !m_owner->isPulsing()) {
            hide();
            return;
        }
        const double zoom = UiMetrics::of(m_owner).logical(1.0);
        // Room for the glow around the button, plus 8 px. The swell needs some too: a button 200
        // px wide at scale 1.04 grows by 4 px on each side.
        const int reach = int(std::ceil(PressableSurface::kHoverReach * zoom + 8));
        const QRect box(m_owner->mapTo(parentWidget(), QPoint(0, 0)), m_owner->size());
        // The layer is outside the scroll views and is not clipped by them, so its bounds are cut
        // to the part they show. Nothing left means the button is scrolled out of sight.
        const QRect bounds = focus_ring::shownInScrolledViews(m_owner, parentWidget(), box.adjusted(-reach, -reach, reach, reach));
        if (bounds.isEmpty()) {
            hide();
            return;
        }
        // The button's box in the layer's own coordinates. With the box at x 100 and bounds from
        // 80 it sits at 20; if clipping moves the bounds to 90 it sits at 10, so the drawing stays
        // over the button.
        m_box = QRectF(box.translated(-bounds.topLeft()));
        if (geometry() != bounds) setGeometry(bounds);
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_owner) return;
        const LaunchGameEmphasis::Values v = m_owner->current();
        const double zoom = UiMetrics::of(m_owner).logical(1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the centre to the origin, scaling and moving back makes the button swell evenly
        // from its middle.
        p.translate(m_box.center());
        p.scale(v.scale, v.scale);
        p.translate(-m_box.center());
        if (v.glow > 0.0) {
            PressableHoverGlowPainter glow{cutShapePath(m_box, m_outline.cutSize() * zoom), alphaTimes(m_color, 0.25 * v.glow),
                                           QStringLiteral("launch-emphasis")};
            glow.paint(p, zoom);
        }
        // The swelled button over the one on the page; at its own size the page's shows as it is.
        if (v.scale != 1.0 && m_scaled) p.drawPixmap(m_box.topLeft(), m_scaled->grab());
    }

private:
    // Guarded pointers, because the layer is a child of another widget and not of the owner it
    // draws for.
    QPointer<LaunchGameEmphasis> m_owner;
    QPointer<QWidget> m_scaled;
    CutShapeBorder m_outline;
    QColor m_color;
    QRectF m_box;
};
}  // namespace

// Maps elapsed milliseconds to scale and glow, which run on separate schedules. Outside the pulse
// both keep their defaults.
LaunchGameEmphasis::Values LaunchGameEmphasis::valuesAt(double ms) {
    const CubicCurve& curve = MotionCurves::entrance;
    Values v;
    if (ms < 0 || ms >= kPulseMs) return v;
    // Up to 1.04 in the first 100 ms and back in the next 100; at 150 ms the scale is 1.04 - 0.04
    // × curve(0.5). From 200 ms on it keeps its default.
    if (ms < 100)
        v.scale = 1.0 + 0.04 * curve.valueAt(ms / 100.0);
    else if (ms < 200)
        v.scale = 1.04 - 0.04 * curve.valueAt((ms - 100) / 100.0);
    // The glow rises until 180 ms, holds at 1 until 600 and fades over the next 180; at 690 ms it
    // is 1 - curve(0.5).
    if (ms < 180)
        v.glow = curve.valueAt(ms / 180.0);
    else if (ms < 600)
        v.glow = 1.0;
    else
        v.glow = 1.0 - curve.valueAt((ms - 600) / 180.0);
    return v;
}

LaunchGameEmphasis::LaunchGameEmphasis(QWidget* child, std::function<QString()> currentLocation, CutShapeBorder outline, QColor glowColor,
                                       QWidget* parent)
    : QWidget(parent), m_child(child), m_location(std::move(currentLocation)), m_outline(outline), m_glowColor(glowColor),
      m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("launch-game-emphasis"));
    m_scaleLayer = new QWidget(this);
    m_scaleLayer->setObjectName(QStringLiteral("launch-emphasis-scale"));
    // Paints nothing: it is a plain object whose opacity property drawPulse() keeps in step with
    // the glow.
    m_glowLayer = new QObject(this);
    m_glowLayer->setObjectName(QStringLiteral("launch-emphasis-glow"));
    m_glowLayer->setProperty("opacity", 0.0);
    auto* inner = new QVBoxLayout(m_scaleLayer);
    inner->setContentsMargins(0, 0, 0, 0);
    if (m_child) inner->addWidget(m_child);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaleLayer);
    // Running from 0 to kPulseMs in kPulseMs with the default linear easing makes the current
    // value the elapsed time, as valuesAt() expects.
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(double(kPulseMs));
    m_controller.setDuration(kPulseMs);
    connect(&m_controller, &QVariantAnimation::valueChanged, this, [this] { drawPulse(); });
    // Gives drawPulse() one more pass after the last value, in which it can hide the layer.
    connect(&m_controller, &QVariantAnimation::finished, this, [this] { drawPulse(); });

    // Covers requests made while this widget exists; one made earlier is picked up by the
    // takePending() check that follows.
    connect(&CoachedSessionCue::instance(), &CoachedSessionCue::requested, this, [this] { onRequest(); });
    // The screen has only just been built: no scroll animation.
    if (CoachedSessionCue::takePending()) play(false);
}

void LaunchGameEmphasis::drawPulse() {
    m_glowLayer->setProperty("opacity", 0.25 * current().glow);
    if (!isPulsing()) {
        if (m_layer) m_layer->hide();
        return;
    }
    QWidget* parent = focus_ring::layerParentFor(this);
    if (parent == this) return;
    // The layer's parent is fixed when it is created, so a move to another window needs a new
    // layer. On the first pulse m_layer is null and the delete does nothing.
    if (!m_layer || m_layer->parentWidget() != parent) {
        delete m_layer;
        m_layer = new LaunchEmphasisLayer(this, m_scaleLayer, m_outline, m_glowColor, parent);
    }
    static_cast<LaunchEmphasisLayer*>(m_layer.data())->place();
}

LaunchGameEmphasis::~LaunchGameEmphasis() {
    *m_alive = false;
    // The layer belongs to another parent, so destroying this widget would not remove it. If that
    // parent has already deleted it, the QPointer is null.
    delete m_layer;
    m_pending.reset();
    if (m_scrollAnim) m_scrollAnim->stop();
}

QSize LaunchGameEmphasis::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(); }
QSize LaunchGameEmphasis::minimumSizeHint() const { return m_child ? m_child->minimumSizeHint() : QSize(); }
void LaunchGameEmphasis::resizeEvent(QResizeEvent*) {}

LaunchGameEmphasis::Values LaunchGameEmphasis::current() const {
    if (!isPulsing()) return {};
    return valuesAt(m_controller.currentValue().toDouble());
}

void LaunchGameEmphasis::onRequest() {
    if (!CoachedSessionCue::takePending()) return;
    const QString where = m_location ? m_location() : QString();
    // The scroll is animated only if the goals page is already in view or the location is unknown;
    // otherwise the page is still to be opened and simply jumps to the top.
    play(where.isEmpty() || where.startsWith(QLatin1String("/goals")));
}

void LaunchGameEmphasis::play(bool animateScroll) {
    // Makes every callback still waiting from an earlier run stale, so a repeated cue starts over
    // and does not pulse twice.
    const int generation = ++m_generation;
    m_pending.reset();
    m_controller.stop();
    m_controller.setCurrentTime(0);
    drawPulse();
    afterFrame(generation, 0, animateScroll);
}

void LaunchGameEmphasis::afterFrame(int generation, int retries, bool animateScroll) {
    std::weak_ptr<bool> alive = m_alive;
    // The window's frame, not this widget's: scrolled out of view it is not painted at all.
    afterNextFrame(window(), [this, alive, generation, retries, animateScroll] {
        // The callback can come after the widget is gone. m_alive holds the only lasting strong
        // reference, so an expired pointer means this must not be touched; that is why it is
        // tested before m_generation.
        if (alive.expired() || generation != m_generation) return;
        const QString where = m_location ? m_location() : QString();
        const bool onGoals = where.isEmpty() || where.startsWith(QLatin1String("/goals"));
        // The route may change some frames after the cue, so the check repeats for up to
        // kFrameRetries further frames and then goes ahead wherever the user is.
        if (!onGoals && retries < kFrameRetries) {
            afterFrame(generation, retries + 1, animateScroll);
            return;
        }
        scrollThenPulse(generation, animateScroll);
    });
}

void LaunchGameEmphasis::scrollThenPulse(int generation, bool animateScroll) {
    QAbstractScrollArea* area = nullptr;
    // Takes the nearest scroll area among the ancestors; any further out are left alone.
    for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QAbstractScrollArea*>(w);
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    if (!bar) {
        m_lastScroll = ScrollKind::none;
        schedulePulse(generation, false);
        return;
    }
    const bool reduce = reduceMotionOf(this);
    // With reduced motion the page still jumps to the top, but schedulePulse() then leaves out the
    // pulse.
    if (!animateScroll || reduce || bar->value() == bar->minimum()) {
        bar->setValue(bar->minimum());
        m_lastScroll = ScrollKind::jumped;
        schedulePulse(generation, false);
        return;
    }
    m_lastScroll = ScrollKind::animated;
    if (m_scrollAnim) m_scrollAnim->stop();
    auto* anim = new QVariantAnimation(this);
    m_scrollAnim = anim;
    const int from = bar->value();
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(kScrollMs);
    QPointer<QScrollBar> barRef = bar;
    connect(anim, &QVariantAnimation::valueChanged, this, [barRef, from](const QVariant& v) {
        if (!barRef) return;
        const double t = MotionCurves::entrance.valueAt(v.toDouble());
        // The minimum is read at each step in case the range changes during the scroll. From 300
        // to 0 with t at 0.25 the bar stands at 300 - 75 = 225.
        barRef->setValue(int(std::lround(from + (barRef->minimum() - from) * t)));
    });
    connect(anim, &QVariantAnimation::finished, this, [this, anim, generation] {
        anim->deleteLater();
        // A scroll that belongs to an older run may still finish here; the generation check in
        // schedulePulse() stops it.
        schedulePulse(generation, true);
    });
    anim->start();
}

void LaunchGameEmphasis::schedulePulse(int generation, bool scrolled) {
    if (generation != m_generation || reduceMotionOf(this)) return;
    m_pending = Clock::instance().createTimer();
    m_pending->setSingleShot(true);
    connect(m_pending.get(), &ClockTimer::timeout, this, [this, generation] { startPulse(generation); });
    // After an animated scroll the pulse follows at once; without one it waits kDelayMs first.
    m_pending->start(scrolled ? 0 : kDelayMs);
}

void LaunchGameEmphasis::startPulse(int generation) {
    // Checked again because a new run or a change of the motion setting may have come while the
    // timer ran.
    if (generation != m_generation || reduceMotionOf(this)) return;
    ++m_pulses;
    // start() does nothing on an animation that is already running, so it is stopped first to
    // begin again from 0.
    m_controller.stop();
    m_controller.start();
    drawPulse();
}
