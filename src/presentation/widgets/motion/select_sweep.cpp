/*
 * Moves a selection highlight between items by clipping an accent fill, with a linear animation in
 * each fill and another in the relay a group shares. When a selection jumps over items, the relay
 * times a range for each item on the path, and a fill with a range uses it in place of its own
 * progress. Selecting on the relay emits nothing itself; the ticks that follow do, and on them
 * fills repaint and cue builders compare cues. Ranges are worked out along the direction of travel
 * and mirrored when the move goes towards lower indices.
 */
#include "presentation/widgets/motion/select_sweep.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
// Progress of t from a to b, held at 0 and 1 outside: span(0.5, 0.25, 0.75) is 0.5. An empty
// stretch becomes a step at b, which avoids a division by zero.
double span(double t, double a, double b) {
    if (b <= a) return t >= b ? 1.0 : 0.0;
    return std::clamp((t - a) / (b - a), 0.0, 1.0);
}
// {0.2, 0.7} becomes {0.3, 0.8}. Applied twice it gives the range back, so it converts both ways
// between screen and travel coordinates.
SweepRange mirrored(SweepRange r) { return {1.0 - r.end, 1.0 - r.start}; }
}  // namespace

SweepRelay::SweepRelay(QObject* parent) : QObject(parent) {
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setDuration(MotionTimings::travelMs);
    m_controller.setEasingCurve(QEasingCurve::Linear);
    connect(&m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        if (!m_internalChange) Q_EMIT changed();
    });
    connect(&m_controller, &QAbstractAnimation::finished, this, [this] {
        if (m_internalChange || m_from < 0) return;
        // Cleared before the signal, so listeners find no range and return to their own progress.
        m_from = m_to = -1;
        ++m_generation;
        Q_EMIT changed();
    });
}

SweepRelay::~SweepRelay() {
    // Keeps the stop from signalling listeners while the relay is being destroyed.
    m_internalChange = true;
    m_controller.stop();
}

void SweepRelay::select(int i, const QWidget* context) {
    const std::optional<int> p = m_selected;
    m_selected = i;
    // A first selection or a repeat of the same index starts nothing, and a repeat leaves a
    // running sweep going.
    if (i >= 0 && p && *p >= 0 && i != *p) {
        // Taken before anything changes, so a new sweep goes on from where a running one got to.
        const SweepRange q = rangeFor(*p).value_or(SweepRange{0.0, 1.0});
        const std::optional<SweepRange> r = rangeFor(i);
        // Set after both ranges are read, because toScreen() mirrors them by the old direction
        // until then.
        m_movingForward = *p < i;
        const bool allowed = !reduceMotionOf(context) && AppLifecycle::instance().isAppInForeground();
        const int n = std::abs(i - *p);
        // A move to a neighbour has no items in between, so it is left to the two fills' own
        // animations.
        if (n > 1 && allowed) {
            const SweepRange qt = m_movingForward ? q : mirrored(q);
            m_originStart = qt.start;
            m_originEnd = qt.end;
            m_arrivalStart = 0.0;
            if (r) {
                const SweepRange rt = m_movingForward ? *r : mirrored(*r);
                // A destination already lit from the near edge keeps that part: a range of 0 to
                // 0.4 stores 0.4, and the fill grows on from there.
                if (std::abs(rt.start) < 0.001) m_arrivalStart = rt.end;
            }
            m_from = *p;
            m_to = i;
            // Items start 0.6 of a segment apart and the last takes a whole one, so 0.6 * n + 1
            // segments make up the run. For n = 2 a segment is about 0.455.
            m_segment = 1.0 / (0.6 * n + 1.0);
            ++m_generation;
            // Stopping and starting the controller can emit value changes of their own; the flag
            // holds them back while the group is still rebuilding.
            m_internalChange = true;
            m_controller.stop();
            m_value = 0.0;
            m_controller.start();
            m_internalChange = false;
        } else {
            reset();
        }
    } else if (i < 0) {
        reset();
    }
}

// The sweep's end points stay set, so ranges and cues can still be read at t. The signal is sent
// by hand because the stop is silent.
void SweepRelay::freezeAt(double t) {
    m_internalChange = true;
    m_controller.stop();
    m_internalChange = false;
    m_value = std::clamp(t, 0.0, 1.0);
    Q_EMIT changed();
}

void SweepRelay::reset() {
    // With no sweep there is nothing to end, and the generation stays as it is.
    if (m_from < 0) return;
    m_from = m_to = -1;
    ++m_generation;
    m_internalChange = true;
    m_controller.stop();
    m_internalChange = false;
}

std::optional<int> SweepRelay::stepOf(int j) const {
    if (m_from < 0) return std::nullopt;
    // Counts along the travel: from 4 to 1, item 3 is step 1, while item 5 gives -1 and is off the
    // path.
    const int k = m_movingForward ? j - m_from : m_from - j;
    const int n = std::abs(m_to - m_from);
    if (k < 0 || k > n) return std::nullopt;
    return k;
}

std::optional<SweepRange> SweepRelay::travelRangeFor(int j) const {
    const std::optional<int> step = stepOf(j);
    if (!step) return std::nullopt;
    const int k = *step;
    const int n = std::abs(m_to - m_from);
    const double t = m_value, c = m_segment, e = 0.6 * c;
    const CubicCurve& E = MotionCurves::entrance;
    const CubicCurve& A = MotionCurves::standardAccelerate;
    // The origin's leading edge stays put while its trailing edge catches up during the first
    // segment.
    if (k == 0) return SweepRange{m_originStart + (m_originEnd - m_originStart) * A.valueAt(span(t, 0.0, c)), m_originEnd};
    if (k < n) {
        // An item on the way fills for one segment, then empties over 0.6 of one. For n = 2, item
        // 1 fills from about 0.273 to 0.727 and is empty at 1.
        const double s = k * e;
        return SweepRange{A.valueAt(span(t, s + c, s + c + e)), E.valueAt(span(t, s, s + c))};
    }
    // Starting at n * e leaves exactly one segment, so the destination is full as the run ends.
    const double s = n * e;
    return SweepRange{0.0, m_arrivalStart + (1.0 - m_arrivalStart) * E.valueAt(span(t, s, 1.0))};
}

SweepRange SweepRelay::toScreen(SweepRange travel) const { return m_movingForward ? travel : mirrored(travel); }

std::optional<SweepRange> SweepRelay::rangeFor(int j) const {
    if (const std::optional<SweepRange> r = travelRangeFor(j)) return toScreen(*r);
    return std::nullopt;
}

SweepCue SweepRelay::cueFor(int j) const {
    const std::optional<int> k = stepOf(j);
    if (!k || *k == 0) return {};
    // The destination reports arrived from the start of the sweep, before the highlight reaches
    // it; the origin above reports neither.
    if (*k == std::abs(m_to - m_from)) return {false, true};
    const SweepRange r = *travelRangeFor(j);
    return {r.start < 0.5 && r.end > 0.5, false};
}

SweepCueBuilder::SweepCueBuilder(std::optional<SweepSlot> slot, Builder builder, QObject* parent)
    : QObject(parent), m_builder(std::move(builder)) {
    // The slot comes first so the first build can ask its relay. The builder is called from inside
    // this constructor and must be ready by then.
    setSlot(std::move(slot));
    rebuild();
}

void SweepCueBuilder::setSlot(std::optional<SweepSlot> slot) {
    const bool sameRelay = m_slot && slot && m_slot->relay == slot->relay;
    m_slot = std::move(slot);
    // onRelay() reads the index from m_slot, so a new index on the same relay needs no new
    // connection.
    if (sameRelay && m_conn) return;
    if (m_conn) disconnect(m_conn);
    if (m_slot && m_slot->relay) m_conn = connect(m_slot->relay.data(), &SweepRelay::changed, this, &SweepCueBuilder::onRelay);
}

void SweepCueBuilder::rebuild() { build(m_slot && m_slot->relay ? m_slot->relay->cueFor(m_slot->index) : SweepCue{}); }

void SweepCueBuilder::onRelay() {
    if (!m_slot || !m_slot->relay) return;
    const SweepCue cue = m_slot->relay->cueFor(m_slot->index);
    if (cue == m_cue) return;
    build(cue);
}

void SweepCueBuilder::build(const SweepCue& cue) {
    // Stored before the callback, so a builder that reads cue() gets the new one.
    m_cue = cue;
    ++m_builds;
    if (m_builder) m_builder(cue);
}

void SelectSweepTravel::update(int index) {
    // A negative index is remembered but does not turn the direction, so the first selection after
    // a clear keeps the earlier one.
    if (index >= 0 && m_last && *m_last >= 0 && index != *m_last) m_movingForward = *m_last < index;
    m_last = index;
}

QRectF SelectSweep::clipRect(QSizeF size, double progress, SweepDirection direction, std::optional<SweepRange> range) {
    const double w = size.width(), h = size.height();
    // A range overrides progress and direction: at width 200, 0.25 to 0.75 gives x 50 to 150 over
    // the full height.
    if (range) return QRectF(QPointF(range->start * w, 0.0), QPointF(range->end * w, h));
    const double p = std::clamp(progress, 0.0, 1.0);
    // Up grows from the top edge and down from the bottom. At progress 0.25 and width 200, right
    // covers x 150 to 200 and left x 0 to 50.
    switch (direction) {
    case SweepDirection::up: return QRectF(0, 0, w, h * p);
    case SweepDirection::right: return QRectF(QPointF((1.0 - p) * w, 0), QPointF(w, h));
    case SweepDirection::down: return QRectF(QPointF(0, (1.0 - p) * h), QPointF(w, h));
    case SweepDirection::left: break;
    }
    return QRectF(0, 0, w * p, h);
}

SelectSweep::SelectSweep(QWidget* host, Config config)
    : QObject(host), m_host(host), m_config(std::move(config)), m_value(m_config.selected ? 1.0 : 0.0) {
    setObjectName(QStringLiteral("select-sweep-fill"));
    m_anim.setEasingCurve(QEasingCurve::Linear);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        if (m_host) m_host->update();
    });
    setSlot(m_config.slot);
}

void SelectSweep::setSlot(std::optional<SweepSlot> slot) {
    m_config.slot = std::move(slot);
    // The old relay is let go first; otherwise it would go on repainting this host.
    if (m_relayConn) disconnect(m_relayConn);
    if (m_config.slot && m_config.slot->relay)
        m_relayConn = connect(m_config.slot->relay.data(), &SweepRelay::changed, this, [this] {
            if (m_host) m_host->update();
        });
}

void SelectSweep::setSelected(bool selected) {
    if (selected == m_config.selected) return;
    m_config.selected = selected;
    const double target = selected ? 1.0 : 0.0;
    m_anim.stop();
    m_forward = selected;
    if (!AppLifecycle::instance().isAppInForeground()) {
        m_value = target;
        if (m_host) m_host->update();
        return;
    }
    // A change under reduced motion is a 120 ms linear fade of the fill.
    const int full = selected ? (reduceMotionOf(m_host) ? MotionTimings::reducedFadeMs : MotionTimings::selectInMs) : MotionTimings::selectOutMs;
    // The time shrinks with the distance left: at 180 ms for the full way, going from 0.25 to 1
    // takes 135 ms.
    const int ms = int(std::lround(full * std::abs(target - m_value)));
    if (ms <= 0) {
        m_value = target;
        if (m_host) m_host->update();
        return;
    }
    m_anim.setStartValue(m_value);
    m_anim.setEndValue(target);
    m_anim.setDuration(ms);
    m_anim.start();
}

// The curve depends on the direction of the last change, as the same controller value maps
// differently on the way out.
double SelectSweep::progress() const { return m_forward ? MotionCurves::entrance.valueAt(m_value) : MotionCurves::exitReverse(m_value); }

void SelectSweep::settle() {
    m_anim.stop();
    m_value = m_config.selected ? 1.0 : 0.0;
    if (m_host) m_host->update();
}

void SelectSweep::freezeAt(double v) {
    m_anim.stop();
    m_value = std::clamp(v, 0.0, 1.0);
    if (m_host) m_host->update();
}

// Under reduced motion the linear value is the opacity and currentClip() is the whole item;
// otherwise the fill is opaque and the clip carries the movement.
double SelectSweep::fillOpacity() const { return reduceMotionOf(m_host) ? m_value : 1.0; }

QRectF SelectSweep::currentClip(QSizeF size) const {
    if (reduceMotionOf(m_host)) return QRectF(QPointF(), size);
    std::optional<SweepRange> range;
    // Off the path, or with no sweep running, the relay gives no range and the fill's own progress
    // applies.
    if (m_config.slot && m_config.slot->relay) range = m_config.slot->relay->rangeFor(m_config.slot->index);
    return clipRect(size, progress(), m_config.direction, range);
}

void SelectSweep::paint(QPainter& p, const QRectF& rect, double zoom) const {
    const double opacity = fillOpacity();
    if (opacity <= 0.0) return;
    const QRectF clip = currentClip(rect.size()).translated(rect.topLeft());
    if (clip.width() <= 0.0 || clip.height() <= 0.0) return;
    p.save();
    p.setClipRect(clip, Qt::IntersectClip);
    p.setOpacity(p.opacity() * opacity);
    // The path is built from the whole rect, so the cuts stay in place while the clip's edge moves
    // across.
    p.fillPath(cutShapePath(rect, m_config.shape.cutSize() * zoom), m_config.color);
    p.restore();
}

void SelectSweep::paintLabel(QPainter& p, const QRectF& rect, const QColor& onFill, const QColor& offFill,
                             const std::function<void(QPainter&, const QColor&)>& draw) const {
    // A fading fill (reduced motion) counts as present once it is at least half opaque.
    QRectF clip = fillOpacity() >= 0.5 ? currentClip(rect.size()).translated(rect.topLeft()) : QRectF();
    clip = clip.intersected(rect);
    if (clip == rect) {
        draw(p, onFill);
        return;
    }
    if (clip.isEmpty()) {
        draw(p, offFill);
        return;
    }
    p.save();
    p.setClipRect(clip, Qt::IntersectClip);
    draw(p, onFill);
    p.restore();
    p.save();
    QPainterPath whole, lit;
    whole.addRect(rect);
    lit.addRect(clip);
    // The second pass takes just the rest, so the two colours do not overlap: with the fill over 0
    // to 40 of 100, offFill gets 40 to 100.
    p.setClipPath(whole.subtracted(lit), Qt::IntersectClip);
    draw(p, offFill);
    p.restore();
}
