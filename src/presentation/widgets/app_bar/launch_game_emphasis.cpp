#include "presentation/widgets/app_bar/launch_game_emphasis.h"

#include "core/utils/clock.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/pressable_surface.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QGraphicsEffect>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Paints the glow behind its widget and the whole scaled about its centre.
class EmphasisEffect : public QGraphicsEffect {
public:
    EmphasisEffect(LaunchGameEmphasis* owner, QObject* glowLayer, CutShapeBorder outline, QColor color)
        : m_owner(owner), m_glowLayer(glowLayer), m_outline(outline), m_color(color) {}

protected:
    QRectF boundingRectFor(const QRectF& r) const override {
        const double reach = PressableSurface::kHoverReach * zoom() + 8;
        return r.adjusted(-reach, -reach, reach, reach);
    }
    void draw(QPainter* p) override {
        const LaunchGameEmphasis::Values v = m_owner->current();
        const QRectF r = sourceBoundingRect(Qt::LogicalCoordinates);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        if (v.scale != 1.0) {
            p->translate(r.center());
            p->scale(v.scale, v.scale);
            p->translate(-r.center());
        }
        const double opacity = 0.25 * v.glow;
        m_glowLayer->setProperty("opacity", opacity);
        if (v.glow > 0.0) {
            PressableHoverGlowPainter glow{cutShapePath(r, m_outline.cutSize() * zoom()), alphaTimes(m_color, opacity),
                                           QStringLiteral("launch-emphasis")};
            glow.paint(*p, zoom());
        }
        // Through a pixmap: drawing the source straight onto the painter breaks when the child
        // carries an effect of its own (the kit's buttons do), and nothing of it is drawn.
        QPoint offset;
        const QPixmap px = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        p->drawPixmap(offset, px);
        p->restore();
    }

private:
    double zoom() const { return UiMetrics::of(m_owner).logical(1.0); }
    LaunchGameEmphasis* m_owner;
    QObject* m_glowLayer;
    CutShapeBorder m_outline;
    QColor m_color;
};
}  // namespace

LaunchGameEmphasis::Values LaunchGameEmphasis::valuesAt(double ms) {
    const CubicCurve& curve = MotionCurves::entrance;
    Values v;
    if (ms < 0 || ms >= kPulseMs) return v;
    if (ms < 100)
        v.scale = 1.0 + 0.04 * curve.valueAt(ms / 100.0);
    else if (ms < 200)
        v.scale = 1.04 - 0.04 * curve.valueAt((ms - 100) / 100.0);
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
    m_glowLayer = new QObject(this);
    m_glowLayer->setObjectName(QStringLiteral("launch-emphasis-glow"));
    m_glowLayer->setProperty("opacity", 0.0);
    auto* inner = new QVBoxLayout(m_scaleLayer);
    inner->setContentsMargins(0, 0, 0, 0);
    if (m_child) inner->addWidget(m_child);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaleLayer);
    // On the emphasis itself, not on the layer inside it: a child's effect is cut to its parent's
    // box, which is the button's own, and the glow lies outside the outline.
    setGraphicsEffect(new EmphasisEffect(this, m_glowLayer, m_outline, m_glowColor));

    m_controller.setStartValue(0.0);
    m_controller.setEndValue(double(kPulseMs));
    m_controller.setDuration(kPulseMs);
    connect(&m_controller, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_controller, &QVariantAnimation::finished, this, [this] {
        m_glowLayer->setProperty("opacity", 0.0);
        update();
    });

    connect(&CoachedSessionCue::instance(), &CoachedSessionCue::requested, this, [this] { onRequest(); });
    // The screen has only just been built: no scroll animation.
    if (CoachedSessionCue::takePending()) play(false);
}

LaunchGameEmphasis::~LaunchGameEmphasis() {
    *m_alive = false;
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
    play(where.isEmpty() || where.startsWith(QLatin1String("/goals")));
}

void LaunchGameEmphasis::play(bool animateScroll) {
    const int generation = ++m_generation;
    m_pending.reset();
    m_controller.stop();
    m_controller.setCurrentTime(0);
    m_glowLayer->setProperty("opacity", 0.0);
    update();
    afterFrame(generation, 0, animateScroll);
}

void LaunchGameEmphasis::afterFrame(int generation, int retries, bool animateScroll) {
    std::weak_ptr<bool> alive = m_alive;
    // The window's frame, not this widget's: scrolled out of view it is not painted at all.
    afterNextFrame(window(), [this, alive, generation, retries, animateScroll] {
        if (alive.expired() || generation != m_generation) return;
        const QString where = m_location ? m_location() : QString();
        const bool onGoals = where.isEmpty() || where.startsWith(QLatin1String("/goals"));
        if (!onGoals && retries < kFrameRetries) {
            afterFrame(generation, retries + 1, animateScroll);
            return;
        }
        scrollThenPulse(generation, animateScroll);
    });
}

void LaunchGameEmphasis::scrollThenPulse(int generation, bool animateScroll) {
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QAbstractScrollArea*>(w);
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    if (!bar) {
        m_lastScroll = ScrollKind::none;
        schedulePulse(generation, false);
        return;
    }
    const bool reduce = reduceMotionOf(this);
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
        barRef->setValue(int(std::lround(from + (barRef->minimum() - from) * t)));
    });
    connect(anim, &QVariantAnimation::finished, this, [this, anim, generation] {
        anim->deleteLater();
        schedulePulse(generation, true);
    });
    anim->start();
}

void LaunchGameEmphasis::schedulePulse(int generation, bool scrolled) {
    if (generation != m_generation || reduceMotionOf(this)) return;
    m_pending = Clock::instance().createTimer();
    m_pending->setSingleShot(true);
    connect(m_pending.get(), &ClockTimer::timeout, this, [this, generation] { startPulse(generation); });
    m_pending->start(scrolled ? 0 : kDelayMs);
}

void LaunchGameEmphasis::startPulse(int generation) {
    if (generation != m_generation || reduceMotionOf(this)) return;
    ++m_pulses;
    m_controller.stop();
    m_controller.start();
}
