/*
 * Turns hover, press, focus and disabled states into a glow, a white tint and a small move and
 * scale of the host widget. A changed set in the controller reaches onStates(), which stores it,
 * picks the timing and has animateTo() start two animations, one for glow and tint, one for
 * motion. Their ticks write the current values and ask the host to repaint; the effect's draw()
 * then reads those values through transform(), paintBehind() and paintInFront(). The stored set
 * has to be current before flags() is asked, because the targets are derived from it.
 */
#include "presentation/widgets/motion/pressable_surface.h"
#include "presentation/widgets/common/focus_ring.h"

#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/glow_cache.h"

#include <QPainter>
#include <QWidget>
#include <atomic>

void WidgetStatesController::update(WidgetState s, bool on) {
    WidgetStates v = m_value;
    v.setFlag(s, on);
    setValue(v);
}

void WidgetStatesController::setValue(WidgetStates v) {
    // An unchanged set sends no signal, so event handlers may report the same state repeatedly
    // without restarting anything.
    if (v == m_value) return;
    m_value = v;
    Q_EMIT changed(v);
}

namespace {
std::atomic<FocusHighlightMode> g_mode{FocusHighlightMode::traditional};
}
void setFocusHighlightMode(FocusHighlightMode mode) { g_mode = mode; }
FocusHighlightMode focusHighlightMode() { return g_mode; }

// Disabled wins over the other states: a hovered and pressed set with enabled false yields just
// the disabled flag, so neither glow, motion nor ring can follow from it.
PressableSurface::Flags PressableSurface::flagsFor(WidgetStates s, bool enabled, FocusHighlightMode mode) {
    Flags f;
    f.disabled = !enabled || s.testFlag(WidgetState::disabled);
    f.hovered = !f.disabled && s.testFlag(WidgetState::hovered);
    f.pressed = !f.disabled && s.testFlag(WidgetState::pressed);
    f.highlighted = f.hovered || f.pressed;
    f.focusRing = !f.disabled && s.testFlag(WidgetState::focused) && mode != FocusHighlightMode::touch;
    return f;
}

// The order of the tests matters: a press uses the press timing, the first change after it uses
// the release timing, and the rest, such as plain hovering, use the hover timing.
PressableSurface::Transition PressableSurface::transitionFor(bool pressedNow, bool pressedBefore) {
    if (pressedNow) return {MotionTimings::pressMs, MotionCurves::easeOutCubic};
    if (pressedBefore) return {MotionTimings::releaseMs, MotionCurves::easeOutBack};
    return {MotionTimings::hoverMs, MotionCurves::easeOutCubic};
}

// Pressed is tested before hovered because a pressed control usually has the pointer over it as
// well. With a lift of 2, hovering gives dy -2 and scale 1.02, and pressing then gives dy 1 and
// scale 0.97.
PressableSurface::Motion PressableSurface::motionFor(const Flags& f, double lift, bool reduce) {
    if (reduce) return {};
    if (f.pressed) return {1.0, 0.97};
    if (f.hovered) return {-lift, 1.02};
    return {};
}

PressableSurface::PressableSurface(QWidget* host) : QObject(host), m_host(host) {
    shapeFocusRing();
    m_hoverAnim.setDuration(MotionTimings::hoverMs);
    m_hoverAnim.setStartValue(0.0);
    m_hoverAnim.setEndValue(1.0);
    connect(&m_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The animation itself runs evenly from 0 to 1 and the curve is applied here, so its start
        // and end values stay fixed while m_hoverFrom and m_hoverTo change. Leaving at a hover of
        // 0.4 blends from 0.4 to 0; where the curve gives 0.5, the hover is 0.2.
        const double t = MotionCurves::easeOutCubic.valueAt(v.toDouble());
        m_hover = m_hoverFrom + (m_hoverTo - m_hoverFrom) * t;
        m_tint = 0.06 * m_hover;
        if (m_host) m_host->update();
    });
    m_motionAnim.setStartValue(0.0);
    m_motionAnim.setEndValue(1.0);
    connect(&m_motionAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = m_transition.curve.valueAt(v.toDouble());
        m_motion.dy = m_motionFrom.dy + (m_motionTo.dy - m_motionFrom.dy) * t;
        m_motion.scale = m_motionFrom.scale + (m_motionTo.scale - m_motionFrom.scale) * t;
        if (m_host) m_host->update();
    });
}

void PressableSurface::setStatesController(WidgetStatesController* c) {
    if (c == m_controller) return;
    if (m_conn) disconnect(m_conn);
    m_controller = c;
    if (c) {
        // The signal reports later changes alone, so the controller's current set is taken over by
        // hand right after connecting.
        m_conn = connect(c, &WidgetStatesController::changed, this, &PressableSurface::onStates);
        onStates(c->value());
    }
}

void PressableSurface::setGlowColor(QColor c) {
    m_glowColor = c;
    if (m_host) m_host->update();
}
void PressableSurface::setEnabled(bool e) {
    if (e == m_enabled) return;
    m_enabled = e;
    animateTo();
}
void PressableSurface::setBorderRadius(double r) {
    m_radius = r;
    shapeFocusRing();
}
void PressableSurface::setShape(std::optional<CutShapeBorder> shape) {
    m_shape = std::move(shape);
    shapeFocusRing();
}
// The window's ring layer draws the focus ring above the host, where no tight parent cuts it off;
// it follows the surface's outline.
void PressableSurface::shapeFocusRing() {
    // A cut shape takes precedence over the radius, as in outline(): the ring gets the cut size
    // and radius 0, or an invalid size and the radius.
    if (m_host) focus_ring::setShape(m_host, m_shape ? m_shape->cutSize() : QSizeF(), m_shape ? 0.0 : m_radius);
}
void PressableSurface::setShadows(QList<BoxShadow> shadows) { m_shadows = std::move(shadows); }
void PressableSurface::setLift(double lift) { m_lift = lift; }

PressableSurface::Motion PressableSurface::targetMotion() const { return motionFor(flags(), m_lift, reduceMotionOf(m_host)); }

void PressableSurface::onStates(WidgetStates s) {
    if (s == m_seen) return;
    m_seen = s;
    // flags() reads m_seen, which therefore has to be stored first. m_pressedBefore is overwritten
    // only after the transition is chosen, or a release would be taken for a hover change.
    const bool pressedNow = flags().pressed;
    m_transition = transitionFor(pressedNow, m_pressedBefore);
    m_pressedBefore = pressedNow;
    if (inFrame() && m_host) {
        // Mid-frame the new set is stored at once (flags() answers it), but starting animations
        // and asking for a repaint wait until the frame in progress is done, instead of being
        // queued against a paint or layout pass that is still running. Several changes in one
        // frame share one rebuild, made from the last of them.
        if (!m_rebuildPending) {
            m_rebuildPending = true;
            afterNextFrame(m_host, [self = QPointer<PressableSurface>(this)] {
                // The surface may be gone by the time this runs, and settle() or a change outside
                // a frame may already have done the rebuild and cleared the flag.
                if (!self || !self->m_rebuildPending) return;
                self->m_rebuildPending = false;
                self->animateTo();
            });
        }
        return;
    }
    m_rebuildPending = false;
    animateTo();
}

void PressableSurface::animateTo() {
    const Flags f = flags();
    const double hoverTarget = f.highlighted ? 1.0 : 0.0;
    // The comparison is with the running animation's target, not its current value, so pressing a
    // hovered control, which stays highlighted, does not restart the glow.
    if (hoverTarget != m_hoverTo) {
        // Starting from the value reached so far keeps a reversal halfway through from jumping.
        m_hoverFrom = m_hover;
        m_hoverTo = hoverTarget;
        m_hoverAnim.stop();
        m_hoverAnim.start();
    }
    const Motion target = targetMotion();
    m_motionAnim.stop();
    // Reduced motion makes the position and scale jump to their target; the glow and tint above
    // still fade.
    if (reduceMotionOf(m_host)) {
        m_motion = target;
    } else if (!(target == m_motion)) {
        m_motionFrom = m_motion;
        m_motionTo = target;
        m_motionAnim.setDuration(m_transition.ms);
        m_motionAnim.start();
    }
    if (m_host) m_host->update();
}

void PressableSurface::settle() {
    // A waiting rebuild is done first, since m_hoverTo still holds the old target until
    // animateTo() has run.
    if (m_rebuildPending) {
        m_rebuildPending = false;
        animateTo();
    }
    m_hoverAnim.stop();
    m_motionAnim.stop();
    // stop() leaves an animation's value where it was, so the end values are written here.
    m_hover = m_hoverTo;
    m_tint = 0.06 * m_hover;
    m_motion = targetMotion();
    if (m_host) m_host->update();
}

// rect is already in window pixels; zoom applies just to the cut or the corner radius, which are
// kept in logical pixels.
QPainterPath PressableSurface::outline(const QRectF& rect, double zoom) const {
    if (m_shape) return cutShapePath(rect, m_shape->cutSize() * zoom);
    QPainterPath p;
    p.addRoundedRect(rect, m_radius * zoom, m_radius * zoom);
    return p;
}

// Scales around the centre of rect and then moves by dy; Qt applies the last call to a point
// first. For a 100 by 40 rect at the origin with scale 0.97, dy 1 and zoom 1, the left edge moves
// to 1.5 and the centre from (50, 20) to (50, 21). With scale 1 and dy 0 the result is the
// identity, which draw() tests for.
QTransform PressableSurface::transform(const QRectF& rect, double zoom) const {
    QTransform t;
    const QPointF c = rect.center();
    t.translate(c.x(), c.y() + m_motion.dy * zoom);
    t.scale(m_motion.scale, m_motion.scale);
    t.translate(-c.x(), -c.y());
    return t;
}

void PressableSurface::paintBehind(QPainter& p, const QRectF& rect, double zoom) const {
    const Flags f = flags();
    if (m_enabled && !m_shadows.isEmpty()) {
        for (const BoxShadow& s : m_shadows) {
            // The spread grows the rectangle on all four sides while the corner size stays the
            // same: a spread of 2 at zoom 1 makes it 4 px wider and higher.
            const QRectF r = rect.translated(s.offset * zoom).adjusted(-s.spreadRadius * zoom, -s.spreadRadius * zoom, s.spreadRadius * zoom, s.spreadRadius * zoom);
            // The key names the kind of corner and its zoomed size; the prefix keeps cut and round
            // outlines apart. Path, colour and sigma are passed beside it.
            const QString key = m_shape ? QStringLiteral("pressable-cut-%1x%2").arg(m_shape->cutSize().width() * zoom).arg(m_shape->cutSize().height() * zoom)
                                        : QStringLiteral("pressable-round-%1").arg(m_radius * zoom);
            GlowCache::instance().paint(p, key, outline(r, zoom), s.color, restSigma(s.blurRadius) * zoom);
        }
    }
    if (m_hover > 0.0 && !f.disabled) {
        p.save();
        // The hover fade multiplies the opacity already on the painter: at opacity 1, a full hover
        // paints the glow at 0.25 and a half hover at 0.125.
        p.setOpacity(p.opacity() * m_hover * 0.25);
        const QString key = m_shape ? QStringLiteral("hover-cut-%1x%2").arg(m_shape->cutSize().width() * zoom).arg(m_shape->cutSize().height() * zoom)
                                    : QStringLiteral("hover-round-%1").arg(m_radius * zoom);
        PressableHoverGlowPainter{outline(rect, zoom), m_glowColor, key}.paint(p, zoom);
        p.restore();
    }
}

void PressableHoverGlowPainter::paint(QPainter& p, double zoom) const {
    if (color.alpha() <= 0 || outline.isEmpty()) return;
    p.save();
    const double reach = PressableSurface::kHoverReach * zoom;
    QPainterPath clip;
    // The clip is a frame around the surface: the outline's bounds grown by the reach, minus the
    // outline. At zoom 1 the reach of 27.28 px holds the 4 px shift plus three sigmas, 4 + 22.28 =
    // 26.28.
    clip.addRect(outline.boundingRect().adjusted(-reach, -reach, reach, reach));
    clip = clip.subtracted(outline);
    // Intersecting keeps a clip the caller has set in force.
    p.setClipPath(clip, Qt::IntersectClip);
    GlowCache::instance().paint(p, cacheKey, outline.translated(0, 4 * zoom), color, PressableSurface::kHoverSigma * zoom);
    p.restore();
}

void PressableSurface::paintInFront(QPainter& p, const QRectF& rect, double zoom) const {
    const Flags f = flags();
    if (m_tint > 0.0 && !f.disabled) p.fillPath(outline(rect, zoom), QColor::fromRgbF(1, 1, 1, m_tint));
}

#include "ui/theme/ui_scale.h"

PressableSurfaceEffect::PressableSurfaceEffect(PressableSurface* surface, QWidget* host)
    : QGraphicsEffect(host), m_surface(surface), m_host(host) {}

// Tells Qt how far outside the host draw() may paint: 27.2846 + 6 = 33.2846 px on each side at
// zoom 1. A larger kHoverReach widens it by itself.
QRectF PressableSurfaceEffect::boundingRectFor(const QRectF& r) const {
    const double reach = (PressableSurface::kHoverReach + 6.0) * UiMetrics::of(m_host).zoom;
    return r.adjusted(-reach, -reach, reach, reach);
}

void PressableSurfaceEffect::draw(QPainter* p) {
    // The host and its subtree paint inside this call.
    const FrameScope frame;
    const double zoom = UiMetrics::of(m_host).zoom;
    const QRectF r = sourceBoundingRect(Qt::LogicalCoordinates);
    const QTransform motion = m_surface->transform(r, zoom);
    // This branch applies neither the motion nor m_opacity, so it may run only while both would
    // change nothing.
    if (motion.isIdentity() && m_opacity >= 1.0 && p->opacity() >= 1.0) {
        // At rest (no press or hover motion, no fade) the widget is drawn straight into the frame
        // as it would be without the effect: rendering it into a pixmap first, as a moving or
        // fading surface needs, costs a frame as much again for every button on the page.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        m_surface->paintBehind(*p, r, zoom);
        // Restored before drawSource() so the render hints set for the glow do not carry over into
        // the host's own painting.
        p->restore();
        drawSource(p);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        m_surface->paintInFront(*p, r, zoom);
        p->restore();
        return;
    }
    QPoint offset;
    // offset receives the pixmap's top left corner in the same logical coordinates as r, so the
    // pixmap lines up with the glow and tint.
    const QPixmap px = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    p->save();
    p->setOpacity(p->opacity() * m_opacity);
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // Combined with the painter's existing transform instead of replacing it, which keeps the
    // widget at its place in the window. Glow, pixmap and tint are all drawn under it and move as
    // one.
    p->setWorldTransform(motion, true);
    m_surface->paintBehind(*p, r, zoom);
    p->drawPixmap(offset, px);
    m_surface->paintInFront(*p, r, zoom);
    p->restore();
}
