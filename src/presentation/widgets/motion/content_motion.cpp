/*
 * Moves content in three ways: a swap that fades one widget out while the next comes in, a
 * sideways shake of a child, and a number that counts up to its value. In each, a
 * QVariantAnimation supplies a plain progress, and static functions turn it into opacity, offset
 * or text. Children are placed by hand rather than by a layout, so resize events and animation
 * ticks go through the same placing code. Reduced motion and an app in the background shorten or
 * skip the movement, leaving the end state in place.
 */
#include "presentation/widgets/motion/content_motion.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/app_theme.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace {
// A child sized with setFixedSize has no size hint of its own; its minimum size stands in.
QSize hintOf(const QWidget* w) { return w ? w->sizeHint().expandedTo(w->minimumSize()) : QSize(0, 0); }
}  // namespace

// ---- SwapContent --------------------------------------------------------------------------------

SwapContent::Plan SwapContent::plan(bool reduce, bool foreground) {
    // Zero durations mean no transition: the functions below then give the incoming layer opacity
    // 1 and the outgoing one 0, whatever t is.
    if (!foreground) return {0, 0, reduce};
    if (reduce) return {MotionTimings::reducedFadeMs, MotionTimings::reducedFadeMs, true};
    return {MotionTimings::swapOutMs + MotionTimings::swapInMs, MotionTimings::swapOutMs, false};
}

double SwapContent::incomingOpacity(const Plan& plan, double t) {
    if (plan.inMs == 0) return 1.0;
    return plan.reduce ? std::clamp(t, 0.0, 1.0) : MotionCurves::swapIncoming(t);
}

double SwapContent::incomingDrop(const Plan& plan, double t, double offset) {
    if (plan.reduce || plan.inMs == 0) return 0.0;
    // The distance shrinks as the curve rises: with an offset of 8 and a curve value of 0.25, the
    // content is still 6 away from its place.
    return (1.0 - MotionCurves::swapIncoming(t)) * offset;
}

double SwapContent::outgoingOpacity(const Plan& plan, double t) {
    if (plan.outMs == 0) return 0.0;
    // An outgoing layer's t runs from 1 down to 0, so under reduced motion t itself is the
    // opacity.
    return plan.reduce ? std::clamp(t, 0.0, 1.0) : MotionCurves::exitReverse(t);
}

SwapContent::SwapContent(double offset, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_offset(offset), m_alignment(alignment) {
    setObjectName(QStringLiteral("swap-content"));
}

int SwapContent::outgoingCount() const {
    int n = 0;
    for (const Layer& l : m_outgoing)
        if (l.widget) ++n;
    return n;
}

double SwapContent::currentOpacity() const { return m_current.widget ? incomingOpacity(m_plan, m_current.t) : 0.0; }
double SwapContent::currentDrop() const { return incomingDrop(m_plan, m_current.t, m_offset); }

void SwapContent::setContent(QWidget* content, const QString& key) {
    // Passing the widget already shown changes nothing, not even the stored key.
    if (content == m_current.widget) return;
    // The first content has nothing to replace, so it appears without a transition whatever its
    // key.
    const bool swap = m_current.widget && key != m_key;
    if (m_current.widget && !swap) {
        // The same identity: the new widget takes the place of the old one without a transition.
        delete m_current.anim;
        m_current.widget->deleteLater();
        m_current = {};
    }
    m_key = key;
    // One plan serves all layers: those still leaving from an earlier swap take their opacity from
    // the new plan, while their animations keep the durations they started with.
    m_plan = plan(reduceMotionOf(this), AppLifecycle::instance().isAppInForeground());
    if (swap) {
        Layer out = m_current;
        // Emptied before the old layer is placed again, because place() tells incoming from
        // outgoing by comparing with m_current.widget.
        m_current = {};
        if (out.anim) out.anim->stop();
        if (m_plan.outMs == 0) {
            delete out.anim;
            out.widget->deleteLater();
        } else {
            if (!out.anim) out.anim = new QVariantAnimation(this);
            // The animation may be the one that brought this widget in. Its old handler writes to
            // m_current, so if left connected it would drive the new content's progress backwards.
            out.anim->disconnect(this);
            out.anim->setStartValue(1.0);
            out.anim->setEndValue(0.0);
            out.anim->setDuration(m_plan.outMs);
            QPointer<QWidget> w = out.widget;
            connect(out.anim, &QVariantAnimation::valueChanged, this, [this, w](const QVariant& v) {
                // The layer is looked up by widget on each tick, since adding or removing other
                // layers can move it within m_outgoing.
                for (Layer& l : m_outgoing)
                    if (l.widget == w) {
                        l.t = v.toDouble();
                        apply(l, false);
                    }
            });
            QVariantAnimation* anim = out.anim;
            // Runs when the fade reaches its end. A stop() partway does not emit finished, which
            // is why settle() has to clean up its layers itself.
            connect(anim, &QAbstractAnimation::finished, this, [this, w, anim] {
                for (int i = 0; i < m_outgoing.size(); ++i)
                    if (m_outgoing[i].anim == anim) m_outgoing.removeAt(i--);
                if (w) w->deleteLater();
                anim->deleteLater();
            });
            out.t = 1.0;
            m_outgoing.push_back(out);
            apply(m_outgoing.back(), false);
            // Started only once the layer is in m_outgoing, as start() can emit a value at once
            // and the handler searches that list.
            anim->start();
        }
    }
    // With null content the old widget still leaves, and m_current stays empty.
    if (!content) return;
    content->setParent(this);
    m_current.widget = content;
    m_current.effect = new QGraphicsOpacityEffect(content);
    // The widget takes ownership of the effect, so the effect is deleted along with the content.
    content->setGraphicsEffect(m_current.effect);
    m_current.t = swap && m_plan.inMs > 0 ? 0.0 : 1.0;
    if (swap && m_plan.inMs > 0) {
        m_current.anim = new QVariantAnimation(this);
        m_current.anim->setStartValue(0.0);
        m_current.anim->setEndValue(1.0);
        m_current.anim->setDuration(m_plan.inMs);
        connect(m_current.anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_current.t = v.toDouble();
            apply(m_current, true);
        });
        m_current.anim->start();
    }
    apply(m_current, true);
    content->show();
    // Keeps the new content above the layers that are still fading out.
    content->raise();
    updateGeometry();
}

void SwapContent::apply(Layer& l, bool incoming) {
    if (!l.widget) return;
    const double o = incoming ? incomingOpacity(m_plan, l.t) : outgoingOpacity(m_plan, l.t);
    if (l.effect) {
        l.effect->setOpacity(o);
        // At full opacity the effect is switched off, so the content paints directly instead of
        // through an offscreen image.
        l.effect->setEnabled(o < 1.0);
    }
    place(l);
}

void SwapContent::place(Layer& l) {
    if (!l.widget) return;
    const bool incoming = l.widget == m_current.widget;
    const double drop = incoming ? incomingDrop(m_plan, l.t, m_offset) * UiMetrics::of(this).zoom : 0.0;
    const bool centred = m_alignment & Qt::AlignHCenter;
    // A centred layer gets its hinted width, held to the room available: a hint of 100 in a width
    // of 300 lands at x = 100. Otherwise it fills the width. The height is the full height in both
    // cases.
    const int w = centred ? std::clamp(hintOf(l.widget).width(), 0, width()) : width();
    const int x = centred ? (width() - w) / 2 : 0;
    l.widget->setGeometry(QRect(x, qRound(drop), w, height()));
}

void SwapContent::resizeEvent(QResizeEvent*) {
    place(m_current);
    for (Layer& l : m_outgoing) place(l);
}

// Jumps to the end of the transition: leaving widgets are removed and the current one gets its
// final opacity and place.
void SwapContent::settle() {
    for (Layer& l : m_outgoing) {
        if (l.anim) l.anim->stop();
        if (l.widget) l.widget->deleteLater();
        if (l.anim) l.anim->deleteLater();
    }
    m_outgoing.clear();
    if (m_current.anim) m_current.anim->stop();
    m_current.t = 1.0;
    apply(m_current, true);
}

// Shows the transition as it stands ms after its start, with the animations stopped. With 100 ms
// out and 250 ms in, freezeAt(25) gives the outgoing layer t = 0.75 and the incoming one 0.1.
// Stopped layers stay in m_outgoing until settle() clears them.
void SwapContent::freezeAt(int ms) {
    for (Layer& l : m_outgoing) {
        if (l.anim) l.anim->stop();
        l.t = m_plan.outMs > 0 ? std::clamp(1.0 - double(ms) / m_plan.outMs, 0.0, 1.0) : 0.0;
        apply(l, false);
    }
    if (m_current.anim) m_current.anim->stop();
    m_current.t = m_plan.inMs > 0 ? std::clamp(double(ms) / m_plan.inMs, 0.0, 1.0) : 1.0;
    apply(m_current, true);
}

QSize SwapContent::sizeHint() const { return hintOf(m_current.widget); }
QSize SwapContent::minimumSizeHint() const { return m_current.widget ? m_current.widget->minimumSizeHint() : QSize(0, 0); }

// ---- Shake --------------------------------------------------------------------------------------

double Shake::offsetAt(double t, double distance) {
    // Written as a negated range so that NaN also gives 0; the child rests exactly in place at
    // both ends.
    if (!(t > 0.0 && t < 1.0)) return 0.0;
    // The factor is 6 pi, three full swings, under a linear fade. At t = 0.25 with distance 8 the
    // sine is -1, giving -6.
    return (1.0 - t) * distance * std::sin(18.84955592153876 * t);
}

namespace {
// The shaken child is placed by hand, not by a layout: a child whose content changed size asks its
// parent for room, and the layout around the shake must hear of the child's new size.
class ChildSizeRelay : public QObject {
public:
    using QObject::QObject;
    // Watches the Shake itself, which receives the LayoutRequest its child posts, and passes the
    // request up through updateGeometry(). Returning false lets the event go on to the widget as
    // usual.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest)
            if (auto* w = qobject_cast<QWidget*>(watched)) w->updateGeometry();
        return false;
    }
};
}  // namespace

Shake::Shake(QWidget* child, int trigger, double distance, int durationMs, QWidget* parent)
    : QWidget(parent), m_child(child), m_trigger(trigger), m_distance(distance), m_durationMs(durationMs) {
    setObjectName(QStringLiteral("shake"));
    installEventFilter(new ChildSizeRelay(this));
    if (m_child) m_child->setParent(this);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(m_durationMs);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toDouble();
        place();
    });
}

// Any change of the number starts a shake, up or down. The value given to the constructor only
// sets the starting point, so a new widget does not shake.
void Shake::setTrigger(int trigger) {
    m_anim.setDuration(m_durationMs);
    if (trigger == m_trigger) return;
    // Stored before the checks below, so a skipped shake counts as handled and the same number
    // will not start it later.
    m_trigger = trigger;
    // A shake missed in the background is not made up later, and reduced motion never shakes.
    if (reduceMotionOf(this) || !AppLifecycle::instance().isAppInForeground()) return;
    // A trigger during a shake starts the movement over from the beginning.
    m_anim.stop();
    m_t = 0.0;
    m_anim.start();
}

void Shake::place() {
    if (!m_child) return;
    m_child->setGeometry(rect().translated(qRound(offset() * UiMetrics::of(this).zoom), 0));
}

void Shake::resizeEvent(QResizeEvent*) { place(); }
QSize Shake::sizeHint() const { return hintOf(m_child); }
QSize Shake::minimumSizeHint() const { return m_child ? m_child->minimumSizeHint() : QSize(); }

// ---- CountUpText --------------------------------------------------------------------------------

QString CountUpText::textAt(const Config& c, double p) {
    const int decimals = std::max(0, c.decimals);
    // At the end the exact value is used rather than a product, and progress below 0 or above 1
    // cannot take the number outside 0 to the value.
    double n = p >= 1.0 ? c.value : c.value * std::max(0.0, p);
    // No "-0.00" on the way down to a negative value.
    const double unit = std::pow(10.0, decimals);
    // Tested at the shown precision: -0.03 with one decimal rounds to zero, so it prints "0.0" and
    // not "-0.0".
    if (std::round(n * unit) == 0.0) n = 0.0;
    return c.prefix + QString::number(n, 'f', decimals) + c.suffix;
}

CountUpText::CountUpText(Config config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("count-up-text"));
    // One announcement of the final value; the changing digits are not read out.
    setAccessibleName(finalText());
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(std::max(0, m_config.durationMs));
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Despite its name this holds the linear progress from 0 to 1; curved() applies the
        // easing.
        m_value = v.toDouble();
        update();
    });
}

CountUpText::~CountUpText() { stopWatching(); }

double CountUpText::curved() const { return MotionCurves::entrance.valueAt(m_value); }

TextStyle CountUpText::currentStyle() const {
    TextStyle s = m_config.style ? m_config.style(UiMetrics::of(this)) : AppTheme::body13(UiMetrics::of(this).textScale()).withColor(AppPalette::c(AppPalette::text));
    // Equal-width digits keep the text from shifting sideways while the number changes.
    if (!s.tabularFigures()) s.features.push_back(QStringLiteral("tnum"));
    return s;
}

void CountUpText::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The count starts on the first show only; hiding and showing again leaves it alone. Replays
    // come through the page's generation signal.
    if (m_started) return;
    m_started = true;
    if (PageEntrance* pe = PageEntrance::of(this)) {
        m_generation = pe->generation();
        if (m_config.replayOnEntrance)
            connect(pe, &PageEntrance::generationChanged, this, [this](int g) {
                // A generation already seen is ignored, so a repeated signal does not restart the
                // count.
                if (m_generation && *m_generation == g) return;
                m_generation = g;
                restartEntrance(reduceMotionOf(this));
            });
    }
    if (reduceMotionOf(this)) {
        m_value = 1.0;
        update();
        return;
    }
    startEntrance();
}

void CountUpText::startEntrance() {
    if (!AppLifecycle::instance().isAppInForeground() || m_config.durationMs <= 0) {
        finishNow();
        return;
    }
    // While a count runs, leaving the foreground finishes it at once. A restart keeps the existing
    // connection rather than adding a second.
    if (!m_watch)
        m_watch = connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState s) {
            if (!AppLifecycle::isForegroundState(s)) finishNow();
        });
    // Each run has its own number, so a finish belonging to an older run cannot remove the watch a
    // newer one relies on.
    const int run = ++m_run;
    disconnect(&m_anim, &QAbstractAnimation::finished, this, nullptr);
    connect(&m_anim, &QAbstractAnimation::finished, this, [this, run] {
        if (m_run == run) stopWatching();
    });
    m_anim.stop();
    m_value = 0.0;
    m_anim.start();
    update();
}

void CountUpText::restartEntrance(bool reduce) {
    if (reduce) {
        finishNow();
        return;
    }
    startEntrance();
}

void CountUpText::finishNow() {
    // Raised before the stop, so the interrupted run's finished handler no longer matches.
    ++m_run;
    m_anim.stop();
    m_value = 1.0;
    stopWatching();
    update();
}

void CountUpText::stopWatching() {
    if (m_watch) disconnect(m_watch);
    // Cleared so that startEntrance() sees no watch and connects again on the next run.
    m_watch = {};
}

QSize CountUpText::sizeHint() const {
    const TextStyle s = currentStyle();
    // As wide as the widest text it will show, so the layout does not move while it counts.
    const double w = std::max(kitTextWidth(finalText(), s), kitTextWidth(textAt(m_config, 0.0), s));
    // Rounded up, since a width of 41.2 cut to 41 would be too narrow for the text.
    return QSize(int(std::ceil(w)), int(std::ceil(s.lineHeightPx())));
}

void CountUpText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    KitTextOptions o;
    o.wrap = false;
    o.overflowVisible = true;
    drawKitText(p, rect(), text(), currentStyle(), o);
}
