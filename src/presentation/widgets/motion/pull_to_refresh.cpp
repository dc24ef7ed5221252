/*
 * Draws a refresh ring and drives it from mouse drags and wheel turns at the top of a scroll area.
 * The event filter turns both gestures into a pull distance, setPull() moves and fills the ring,
 * and trigger() runs the action and starts the spin. A drag acts when the button is released, a
 * wheel pull as soon as it is long enough. Two timers finish the work: one lets go of a wheel pull
 * after a pause, the other ends the spin and hides the ring.
 */
#include "presentation/widgets/motion/pull_to_refresh.h"

#include "core/utils/clock.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

PullToRefreshIndicator::PullToRefreshIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pull-to-refresh-indicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(900);
    // A loop count of -1 turns until stopped. At 900 ms a turn, the 500 ms of kSpinMs show about
    // 200 degrees.
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        update();
    });
    hide();
}

void PullToRefreshIndicator::setProgress(double progress) {
    m_progress = std::max(0.0, progress);
    update();
}

void PullToRefreshIndicator::setSpinning(bool spinning) {
    m_spinning = spinning;
    // The ring still shows its spinning look when animations are off; it only does not turn.
    if (spinning && LifecycleTickerMode::tickersEnabledFor(this)) m_spin.start();
    else m_spin.stop();
    update();
}

QSize PullToRefreshIndicator::sizeHint() const {
    const int d = qRound(UiMetrics::of(this).logical(kDiameter));
    return QSize(d, d);
}

void PullToRefreshIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double z = UiMetrics::of(this).zoom;
    // Pulled in by 1 px so the outline, which straddles the edge of the ellipse, is not cut off by
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(AppPalette::c(AppPalette::outline), 1));
    p.setBrush(AppPalette::c(AppPalette::raised));
    p.drawEllipse(box);
    const double inset = 8.0 * z;
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    QPen pen(AppPalette::c(AppPalette::primary), kStrokeWidth * z);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // drawArc() counts sixteenths of a degree, counter-clockwise from three o'clock. Starting at
    // 90 puts the arc's beginning at the top, and the negative sweep runs clockwise: half a pull
    // gives 150 degrees, passed as -2400.
    const double sweep = m_spinning ? 270.0 : 300.0 * std::min(1.0, m_progress);
    const double start = 90.0 - m_angle;
    p.drawArc(ring, int(start * 16), int(-sweep * 16));
}

namespace {
// Installed on the application for the length of a drag. It reports a left release and returns
// false, so the release still reaches the widget it was meant for.
class ReleaseWatch : public QObject {
public:
    ReleaseWatch(std::function<void()> released, QObject* parent) : QObject(parent), m_released(std::move(released)) {}
protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) m_released();
        return false;
    }
private:
    std::function<void()> m_released;
};
}  // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, std::function<void()> onRefresh)
    : QObject(area), m_areaWidget(area), m_onRefresh(std::move(onRefresh)) {
    setObjectName(QStringLiteral("pull-to-refresh"));
    m_indicator = new PullToRefreshIndicator(area);
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    m_releaseWatch = new ReleaseWatch([this] { endDrag(true); }, this);
    m_release = Clock::instance().createTimer(this);
    m_release->setSingleShot(true);
    connect(m_release.get(), &ClockTimer::timeout, this, [this] {
        // During a drag the button decides when to let go, so a timer left over from a wheel pull
        // must not reset the ring.
        if (!m_dragging) {
            m_armed = true;
            setPull(0);
        }
    });
    m_spinEnd = Clock::instance().createTimer(this);
    m_spinEnd->setSingleShot(true);
    connect(m_spinEnd.get(), &ClockTimer::timeout, this, [this] {
        if (!m_indicator) return;
        // The spin has to end before setPull(0), which leaves the ring alone while it is spinning.
        m_indicator->setSpinning(false);
        m_indicator->hide();
        setPull(0);
    });
}

PullToRefresh::~PullToRefresh() {
    if (qApp) qApp->removeEventFilter(m_releaseWatch);
}

// The same release can arrive through both the application's watch and this object's own filter.
// Clearing m_dragging first makes the second call return at once, so the action runs once.
void PullToRefresh::endDrag(bool act) {
    if (!m_dragging) return;
    m_dragging = false;
    if (qApp) qApp->removeEventFilter(m_releaseWatch);
    if (act && m_pull >= kTriggerDistance) trigger();
    else setPull(0);
}

void PullToRefresh::watch(QWidget* w) {
    if (w) w->installEventFilter(this);
}

// Content shorter than the view has equal minimum and maximum, so it counts as being at the top.
bool PullToRefresh::atTop() const {
    QAbstractScrollArea* const scroll = area();
    if (!scroll) return false;
    const QScrollBar* bar = scroll->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

void PullToRefresh::placeIndicator() {
    QAbstractScrollArea* const scroll = area();
    if (!m_indicator || !scroll) return;
    const QSize s = m_indicator->sizeHint();
    const double travel = std::min(m_pull, kTriggerDistance) / kTriggerDistance;
    // With a ring 32 px high and a margin of 16 px, no pull puts it at y = -32, just above the
    // edge, half a pull at -8 and a full one at 16. Pulling further does not move it, because
    // travel stops at 1.
    const int y = qRound(-s.height() + travel * (s.height() + UiMetrics::of(scroll).logical(16)));
    m_indicator->setGeometry((scroll->width() - s.width()) / 2, y, s.width(), s.height());
    m_indicator->raise();
}

void PullToRefresh::setPull(double pull) {
    // The distance is stored even while the ring spins; just its display is held back.
    m_pull = std::max(0.0, pull);
    if (!m_indicator) return;
    if (m_indicator->isSpinning()) return;  // the spin owns the ring until it ends
    m_indicator->setProgress(m_pull / kTriggerDistance);
    m_indicator->setVisible(m_pull > 0);
    placeIndicator();
}

void PullToRefresh::trigger() {
    // After one action, further wheel notches do nothing until a new press, the release timer or
    // hiding the area arms it again.
    if (!m_armed) return;
    m_armed = false;
    ++m_refreshes;
    if (m_indicator) {
        m_pull = kTriggerDistance;
        placeIndicator();
        m_indicator->show();
        m_indicator->setSpinning(true);
    }
    m_spinEnd->start(kSpinMs);
    // The action starts its loads and returns at once; nothing here waits for them.
    if (m_onRefresh) m_onRefresh();
}

QAbstractScrollArea* PullToRefresh::area() const { return qobject_cast<QAbstractScrollArea*>(m_areaWidget.data()); }

bool PullToRefresh::eventFilter(QObject* o, QEvent* e) {
    QAbstractScrollArea* const scroll = area();
    if (!scroll) return false;
    switch (e->type()) {
    case QEvent::Resize:
        if (o == scroll) placeIndicator();
        return false;
    case QEvent::Hide:
        // The page went away under the gesture: nothing was pulled on purpose.
        if (o == scroll) {
            endDrag(false);
            // The release timer's work, arming and resetting the pull, is done here at once, so it
            // must not fire later into a new gesture.
            m_release->stop();
            m_armed = true;
            setPull(0);
        }
        return false;
    case QEvent::Wheel: {
        // The filter sits on both the viewport and the area, so counting at the viewport alone
        // keeps a notch that is passed on from adding twice.
        if (o != scroll->viewport()) return false;
        auto* we = static_cast<QWheelEvent*>(e);
        const int dy = we->angleDelta().y();
        if (dy <= 0 || !atTop()) return false;
        // One notch is 120 units and adds 24, so three quick notches reach the 72 that trigger; a
        // finer device sending 30 units adds 6.
        setPull(m_pull + kWheelNotchPull * dy / 120.0);
        // Each notch restarts the pause, so the pull lasts until 450 ms after the last one.
        m_release->start(kReleaseMs);
        if (m_pull >= kTriggerDistance) trigger();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton || !atTop()) return false;
        // The press is only noted and still goes to its target, so clicks at the top work as
        // usual. The position is global because moves may come from different watched widgets.
        m_dragging = true;
        m_armed = true;
        m_pressY = me->globalPosition().y();
        if (qApp) qApp->installEventFilter(m_releaseWatch);
        return false;
    }
    // The pull is measured from the press, not added up: at zoom 1, 144 px down gives 72 and
    // triggers on release, at zoom 1.5 it takes 216 px. Moving back up shortens it again, and
    // above the starting point setPull() holds it at 0.
    case QEvent::MouseMove: {
        if (!m_dragging) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        // The button came up where no release reached anyone.
        if (!(me->buttons() & Qt::LeftButton)) {
            endDrag(false);
            return false;
        }
        // Resistance: the ring travels half the distance the pointer does.
        setPull((me->globalPosition().y() - m_pressY) / (2.0 * UiMetrics::of(scroll).zoom));
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) endDrag(true);
        return false;
    default: return false;
    }
}
